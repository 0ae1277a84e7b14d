#pragma once
// A sale on credit: the condition, the advance, the due date and the instalment schedule of the
// "Cobrar venta" dialog.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/sales/payment/payment_state.hpp"
#include "client/shared/money.hpp"

namespace qm::sales {

// The most instalments a sale is split into; the dialog offers 1 to this.
inline constexpr int kMaxInstalments = 60;

// "YYYY-MM-DD" moved by days, or by months on the same day clamped to the month's last day
// (31 January + 1 month is the last day of February). Unreadable dates give empty text.
std::string addDays(std::string_view date, int days);
std::string addMonths(std::string_view date, int months);

// n instalments (1 to kMaxInstalments) of `amount` from `firstDate`: none when the amount is
// 0.01 or less; floor(amount × 100 / n) cents each, the last taking the rest; instalment i falls
// on the first date's day i months later (clamped to the month's end). No instalment is ever
// 0.00: a count too large for the amount is lowered to fit.
std::vector<Instalment> buildSchedule(Decimal amount, int count, std::string_view firstDate);
// total − advance.
Decimal financedBalance(const PaymentState& state, Decimal total);
// "Crédito": every payment "0.00", advance "0.00", as many instalments as before (at least 1)
// for the whole total from the due date. "Contado": one line with the total, advance "0.00", no
// instalments.
void setCondition(PaymentState& state, std::string_view condition, Decimal total);
// A typed advance goes on the first payment line (the others to "0.00") and the balance is
// spread again.
void setAdvance(PaymentState& state, std::string_view typed, Decimal total);
// The balance over the existing instalments' dates (one on the due date when there are none),
// equal cents and the rest on the last; none when the balance is 0.01 or less.
void respreadInstalments(PaymentState& state, Decimal total);
// "Cantidad": a new schedule of n instalments from the due date (n clamped to 1..kMaxInstalments).
void setInstalmentCount(PaymentState& state, int count, Decimal total);
// "Fecha de vencimiento": not before today (refused: false); moves the first instalment too.
bool setDueDate(PaymentState& state, std::string_view date, std::string_view today);
// An instalment's date: not before the due date (refused: false); the first one's moves the due
// date too.
bool setInstalmentDate(PaymentState& state, std::size_t index, std::string_view date);
void setInstalmentAmount(PaymentState& state, std::size_t index, std::string_view typed);
// "Cuota 01".
std::string instalmentTitle(std::size_t index);
Decimal instalmentsSum(const PaymentState& state);

}  // namespace qm::sales
