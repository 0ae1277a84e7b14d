#pragma once
// What the sale operations (issue, quote) read their requests and documents with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"

namespace qm::sandbox::sales {

// The rounding a line may carry on its own.
inline constexpr Decimal kCent = Decimal::fromRaw(10'000);

// A request field as text, trimmed (qm::textOf's rule for numbers); "" when absent or null.
std::string fieldText(const nlohmann::json& object, std::string_view key);
// An amount sent as text or as a JSON number; absent, null or blank reads as zero, anything else
// that is no number fails.
std::optional<Decimal> amountOf(const nlohmann::json& object, std::string_view key);

bool allDigits(std::string_view text);  // not empty, ASCII digits only
std::string upperAscii(std::string_view text);

// "S/" for PEN, "$" for USD, any other code as it is.
std::string currencySymbol(std::string_view code);
// A document's correlative as printed: eight digits, "00000012".
std::string pad8(std::int64_t number);
// "Factura", "Boleta" or "Nota de venta" for F, B or anything else.
std::string documentLabel(char type);

}  // namespace qm::sandbox::sales
