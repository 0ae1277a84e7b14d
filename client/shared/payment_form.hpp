#pragma once
// The form a payment method's money is counted in, read from the method's text: the drawer's
// totals and the cash history's method filter group methods this way.
#include <optional>
#include <string_view>

namespace qm {

enum class PaymentForm { Cash, Card, Bank, Cheque, Yape, Plin };

// "Efectivo" cash, any card but a gift card "Tarjeta", "Yape", "Plin", transfers and deposits
// "Banco", "Cheque". Case does not matter. A gift card (or an unknown method) moves no cash
// total: nothing.
std::optional<PaymentForm> paymentFormOf(std::string_view method);

}  // namespace qm
