/*
 * Keeps a sale's payment lines, with their account and amount texts, consistent with the sale
 * total. paidAmount adds amountOf for each line, and the change and owed amounts compare that sum
 * with the total, clamped at zero. On credit, each edit that changes a payment resets the advance
 * to that sum, and removals and typed amounts then spread the instalments again. On cash, lines
 * fill in whatever is still unpaid.
 */
#include "client/sales/payment/payment_lines.hpp"

#include <algorithm>

#include "client/sales/payment/instalments.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

void onAccountsLoaded(PaymentState& state, std::span<const Account> accounts, Decimal total) {
  // Needs at least one line, because front() on an empty vector is undefined.
  auto& first = state.lines.front();
  if (auto drawer = cashDrawerAccount(accounts); drawer && (first.cuentaId.empty() || first.cuentaId == "0"))
    first.cuentaId = drawer->id;
  if (!state.credit() && trimmed(first.monto).empty()) first.monto = total.toString(2);
}

Decimal paidAmount(const PaymentState& state) {
  Decimal sum;
  for (const auto& l : state.lines) sum += amountOf(l.monto);
  return sum;
}

Decimal changeDue(const PaymentState& state, Decimal total) {
  return std::max(paidAmount(state) - total, Decimal());
}

Decimal amountOwed(const PaymentState& state, Decimal total) {
  return std::max(total - paidAmount(state), Decimal());
}

void advanceFromPayments(PaymentState& state) {
  state.advance = paidAmount(state).toString(2);
}

void addPaymentLine(PaymentState& state, std::span<const Account> accounts, Decimal total) {
  PaymentLine line;
  if (auto drawer = cashDrawerAccount(accounts)) line.cuentaId = drawer->id;
  if (state.credit()) {
    line.monto = "0.00";
  } else {
    // For example, a total of 80 with 30 paid leaves "50.00"; less than one cent left leaves the
    // amount empty.
    auto left = r2(total - paidAmount(state));
    line.monto = left >= kCent ? left.toString(2) : "";
  }
  state.lines.push_back(std::move(line));
  if (state.credit()) advanceFromPayments(state);
}

void removePaymentLine(PaymentState& state, std::size_t index, Decimal total) {
  // Any line may go, including index 0, but never the last one; an index out of range does
  // nothing.
  if (state.lines.size() <= 1 || index >= state.lines.size()) return;
  state.lines.erase(state.lines.begin() + static_cast<std::ptrdiff_t>(index));
  if (state.lines.size() == 1 && !state.credit()) state.lines.front().monto = total.toString(2);
  if (state.credit()) {
    advanceFromPayments(state);
    // The advance moved, so the instalments follow it like any other advance change.
    respreadInstalments(state, total);
  }
}

void editPaymentAmount(PaymentState& state, std::size_t index, std::string_view typed, Decimal total) {
  if (index >= state.lines.size()) return;
  state.lines[index].monto = std::string(typed);
  if (state.credit()) {
    advanceFromPayments(state);
    respreadInstalments(state, total);
  } else if (state.lines.size() == 2) {
    state.lines[1 - index].monto = std::max(total - amountOf(typed), Decimal()).toString(2);
  }
}

void setPaymentMethod(PaymentState& state, std::size_t index, std::string_view method,
                      std::span<const Account> accounts) {
  if (index >= state.lines.size()) return;
  auto& line = state.lines[index];
  line.metodo = std::string(method);
  if (method == kMethodCash)
    if (auto drawer = cashDrawerAccount(accounts)) line.cuentaId = drawer->id;
}

void followTotal(PaymentState& state, Decimal previousTotal, Decimal total) {
  if (state.credit() || state.lines.size() != 1) return;
  auto& line = state.lines.front();
  // "80.01" after a previous total of 80 counts as untouched and follows the new total; "100" is
  // the cashier's own amount and stays.
  if (trimmed(line.monto).empty() || (amountOf(line.monto) - previousTotal).abs() <= kCent)
    line.monto = total.toString(2);
}

}  // namespace qm::sales
