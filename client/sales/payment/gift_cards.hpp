#pragma once
// Gift cards as a payment method: the balance comes in as a plain value, read from
// checkGiftCard's answer with readGiftCardCheck; the card is charged only after the document is
// issued (giftCardCharges).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/sales/payment/payment_state.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

// Shown before asking the service when the code field is empty.
inline constexpr std::string_view kGiftCardEmpty = "Ingrese el código de la tarjeta";
inline constexpr std::string_view kGiftCardUnreachable = "No se pudo verificar la tarjeta. Verifique su conexión.";
// The code as it is checked: trimmed, upper case.
std::string giftCardCode(std::string_view typed);
// checkGiftCard's `data`: the balance when `status` is "true", else its `result` or the
// default refusal.
std::expected<Decimal, std::string> readGiftCardCheck(const nlohmann::json& data);
// Applies a checked card's balance to the payments; the answer is the success notice.
std::expected<std::string, std::string> applyGiftCard(PaymentState& state, std::string_view code, Decimal balance,
                                                      Decimal total);
struct GiftCardCharge {
  std::string code;
  std::string amount;  // the line's amount as typed
};
// useGiftCard calls due after an issue: every gift card line with a code.
std::vector<GiftCardCharge> giftCardCharges(const PaymentState& state);

}  // namespace qm::sales
