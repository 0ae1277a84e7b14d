/*
 * Small helpers the sale operations share: reading trimmed text and amounts from JSON requests,
 * plus formatting of digits, case, currency symbols, correlatives and document labels.
 */
#include "sandbox/sales/sale_fields.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sandbox::sales {

std::string fieldText(const nlohmann::json& object, std::string_view key) {
  return trimmed(qm::textOf(object, key));
}

std::optional<Decimal> amountOf(const nlohmann::json& object, std::string_view key) {
  const auto& value = qm::memberOf(object, key);
  // Absent, null and blank text read as zero rather than failing; every other value is left to
  // qm::decimalOf.
  if (value.is_null() || (value.is_string() && trimmed(value.get<std::string>()).empty())) return Decimal{};
  return qm::decimalOf(value);
}

bool allDigits(std::string_view text) {
  // The cast to unsigned char keeps std::isdigit away from negative char values, whose use is
  // undefined.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  // std::toupper changes single bytes only, so letters outside ASCII pass through unchanged.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string currencySymbol(std::string_view code) {
  if (code == "PEN") return "S/";
  if (code == "USD") return "$";
  return std::string(code);
}

std::string pad8(std::int64_t number) {
  // Zero-padded to at least eight digits; longer numbers print in full.
  return fmt::format("{:08}", number);
}

std::string documentLabel(char type) {
  return type == 'F' ? "Factura" : type == 'B' ? "Boleta" : "Nota de venta";
}

}  // namespace qm::sandbox::sales
