#include "client/shared/payment_form.hpp"

#include <string>

#include "client/shared/text.hpp"

namespace qm {

std::optional<PaymentForm> paymentFormOf(std::string_view method) {
  auto m = lowerText(method);
  auto has = [&m](std::string_view part) { return m.find(part) != std::string::npos; };
  // Gift cards are paid from a balance already collected: no money enters the drawer.
  if (has("regalo") || has("gift")) return std::nullopt;
  if (has("efectivo") || m == "cash") return PaymentForm::Cash;
  if (has("yape")) return PaymentForm::Yape;
  if (has("plin")) return PaymentForm::Plin;
  if (has("cheque")) return PaymentForm::Cheque;
  if (has("tarjeta")) return PaymentForm::Card;
  // Before "pos": a "deposito" is a bank movement.
  if (has("transfer") || has("banc") || has("dep") || has("bank")) return PaymentForm::Bank;
  if (has("pos") || has("card") || has("visa")) return PaymentForm::Card;
  return std::nullopt;
}

}  // namespace qm
