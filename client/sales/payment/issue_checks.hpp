#pragma once
// What is checked before a sale is issued: the dialog's confirm button, then the issue routine.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "client/sales/payment/payment_state.hpp"
#include "client/sales/pos/cart.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

// The confirm button: "Generar " + the document's name.
std::string confirmLabel(std::string_view docType);

// The confirm button's checks, in order; `currency` is what the messages show ("S/").
std::expected<void, std::string> checkConfirm(const PaymentState& state, Decimal total, std::string_view currency);

// What the issue routine checks before sending.
struct IssueCheck {
  bool cartEmpty = false;
  std::string docType;  // B, F, N, Q
  bool hasSeries = false;
  std::string seriesType;  // the selected series' type; empty when unknown
  const SaleCustomer* customer = nullptr;
  std::string issueDate;  // "YYYY-MM-DD"
  std::string today;
  std::string lastDate;  // the series' last document date
  Decimal total;
  bool detraction = false;
  Currency currency = Currency::PEN;
  std::optional<Decimal> exchangeRate;
};
struct IssueRefusal {
  enum class Fix {
    None,
    ToFactura,      // switch the document to F
    FacturaSeries,  // select the first series of type F and fetch its number
    BoletaSeries,   // the same for B
  };
  std::string message;  // the dialog's error line
  std::string notice;   // also shown as a notice when not empty
  Fix fix = Fix::None;
};
// The issue routine's checks, in order; the first refusal stops it.
std::expected<void, IssueRefusal> checkIssue(const IssueCheck& check);

}  // namespace qm::sales
