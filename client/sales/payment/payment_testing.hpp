#pragma once
// What the payment rules' tests share: amounts from text, a branch's accounts and a cash sale.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "client/sales/payment/payment_lines.hpp"
#include "client/sales/payment/payment_state.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

inline Decimal dec(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) ADD_FAILURE() << "could not parse " << text;
  return d.value_or(Decimal{});
}

inline const std::vector<Account> kAccounts{
    {"3", "BCP Soles", "BCP"},
    {"5", "Caja Chica Tienda", "Efectivo"},
    {"8", "Interbank", "IBK"},
};

inline std::vector<std::string> amounts(const PaymentState& s) {
  std::vector<std::string> out;
  for (const auto& l : s.lines) out.push_back(l.monto);
  return out;
}

inline std::vector<std::string> schedule(const std::vector<Instalment>& cuotas) {
  std::vector<std::string> out;
  for (const auto& c : cuotas) out.push_back(c.fecha + " " + c.monto);
  return out;
}

// A cash sale whose first line already holds the total, on the cash drawer.
inline PaymentState cashSale(std::string_view total) {
  auto s = initialPaymentState("2026-03-10");
  onAccountsLoaded(s, kAccounts, dec(total));
  return s;
}

}  // namespace qm::sales
