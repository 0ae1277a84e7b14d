#pragma once
// The payment lines of the "Cobrar venta" dialog: what is paid, the change and what is owed, and
// how the lines follow each other and the sale total as the cashier edits them.
#include <cstddef>
#include <span>
#include <string_view>

#include "client/sales/payment/payment_state.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

// Accounts have loaded: the first line gets the cash drawer when it has no account and, for a
// cash sale, the total when its amount is empty.
void onAccountsLoaded(PaymentState& state, std::span<const Account> accounts, Decimal total);

Decimal paidAmount(const PaymentState& state);
// "Vuelto": max(0, paid − total); "Saldo a adeudar": max(0, total − paid).
Decimal changeDue(const PaymentState& state, Decimal total);
Decimal amountOwed(const PaymentState& state, Decimal total);
// On credit the payments are the advance: it becomes their sum.
void advanceFromPayments(PaymentState& state);

// "Agregar forma de pago": cash on the cash drawer, for what is still unpaid ("" when nothing
// is left) or "0.00" on credit, where the advance becomes the sum of the payments.
void addPaymentLine(PaymentState& state, std::span<const Account> accounts, Decimal total);
// The first line always stays. When one line is left it takes the total (cash) or keeps its
// amount (credit); on credit the advance becomes the sum of the payments.
void removePaymentLine(PaymentState& state, std::size_t index, Decimal total);
// A typed amount. Cash with exactly two lines: the other one takes max(0, total − this).
// Credit: the advance becomes the sum of the payments and the instalments are spread again.
void editPaymentAmount(PaymentState& state, std::size_t index, std::string_view typed, Decimal total);
// Cash takes the cash drawer account; other methods keep theirs.
void setPaymentMethod(PaymentState& state, std::size_t index, std::string_view method,
                      std::span<const Account> accounts);
// The sale total changed: on cash, a single line that is empty or still shows the previous total
// (within 0.01) follows it.
void followTotal(PaymentState& state, Decimal previousTotal, Decimal total);

}  // namespace qm::sales
