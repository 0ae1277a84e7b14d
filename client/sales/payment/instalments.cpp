/*
 * Builds and edits the credit schedule of a PaymentState. spread divides an amount into cent-exact
 * instalments, and buildSchedule dates them a month apart. The setters keep the payment lines, the
 * advance, the due date and the instalments consistent as the cashier edits them. Dates are
 * compared as text on their first 10 characters.
 */
#include "client/sales/payment/instalments.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "client/shared/dates.hpp"

namespace qm::sales {

namespace {

// Amounts for `count` instalments of `amount`: equal cents, the rest on the last.
// Returns fewer when the amount cannot give every instalment a cent.
std::vector<Decimal> spread(Decimal amount, std::size_t count) {
  // One cent or less, or a count of zero, gives an empty list.
  if (amount <= kCent || count == 0) return {};
  std::int64_t cents = amount.raw() / kCent.raw();  // floor: amount is positive
  // There are never more instalments than cents, so each gets at least one: 0.03 over 5 gives
  // three of 0.01.
  std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(count), cents);
  std::int64_t base = cents / n;
  std::vector<Decimal> out(static_cast<std::size_t>(n), Decimal::fromCents(base));
  // The last instalment takes the remainder, including any fraction below a cent: 100.00 over 3
  // gives 33.33, 33.33 and 33.34.
  out.back() = amount - Decimal::fromCents(base * (n - 1));
  return out;
}

}  // namespace

std::string addDays(std::string_view date, int days) {
  auto d = leadingDate(date);
  // An unreadable date gives an empty string, which the date setters below use as their validity
  // test.
  return d ? formatDate(qm::addDays(*d, days)) : std::string();
}

std::string addMonths(std::string_view date, int months) {
  auto d = leadingDate(date);
  return d ? formatDate(qm::addMonths(*d, months)) : std::string();
}

std::vector<Instalment> buildSchedule(Decimal amount, int count, std::string_view firstDate) {
  // Counts outside 1 to kMaxInstalments are clamped. The first instalment keeps firstDate, and the
  // i-th falls i months later.
  count = std::clamp(count, 1, kMaxInstalments);
  std::vector<Instalment> out;
  auto amounts = spread(amount, static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < amounts.size(); ++i)
    out.push_back(
        {i == 0 ? std::string(firstDate) : addMonths(firstDate, static_cast<int>(i)), amounts[i].toString(2)});
  return out;
}

Decimal financedBalance(const PaymentState& state, Decimal total) {
  return total - amountOf(state.advance);
}

void setCondition(PaymentState& state, std::string_view condition, Decimal total) {
  if (condition == kCreditCondition) {
    // Credit keeps the current number of instalments, at least one. It zeroes every payment and
    // the advance, and finances the whole total from the due date.
    int count = std::max<int>(1, static_cast<int>(state.instalments.size()));
    state.condition = std::string(kCreditCondition);
    for (auto& l : state.lines) l.monto = "0.00";
    state.advance = "0.00";
    state.instalments = buildSchedule(total, count, state.dueDate);
  } else {
    state.condition = std::string(kCashCondition);
    state.lines.resize(1);
    state.lines.front().monto = total.toString(2);
    state.advance = "0.00";
    state.instalments.clear();
  }
}

void setAdvance(PaymentState& state, std::string_view typed, Decimal total) {
  state.advance = std::string(typed);
  // On cash the advance only feeds the deduction of an earlier advance; the payments stay.
  if (!state.credit()) return;
  // On credit the first line carries the advance and the other lines are zeroed before the balance
  // is respread.
  state.lines.front().monto = std::string(typed);
  for (std::size_t i = 1; i < state.lines.size(); ++i) state.lines[i].monto = "0.00";
  respreadInstalments(state, total);
}

void respreadInstalments(PaymentState& state, Decimal total) {
  auto balance = financedBalance(state, total);
  if (state.instalments.empty()) {
    state.instalments = buildSchedule(balance, 1, state.dueDate);
    return;
  }
  auto amounts = spread(balance, state.instalments.size());
  // Dates are kept; the list shrinks when the balance cannot give every instalment a cent.
  state.instalments.resize(amounts.size());
  for (std::size_t i = 0; i < amounts.size(); ++i) state.instalments[i].monto = amounts[i].toString(2);
}

void setInstalmentCount(PaymentState& state, int count, Decimal total) {
  state.instalments = buildSchedule(financedBalance(state, total), count, state.dueDate);
}

bool setDueDate(PaymentState& state, std::string_view date, std::string_view today) {
  // A date before today is refused, and the first instalment follows the new due date.
  if (addDays(date, 0).empty() || date.substr(0, 10) < today.substr(0, 10)) return false;
  state.dueDate = std::string(date.substr(0, 10));
  if (!state.instalments.empty()) state.instalments.front().fecha = state.dueDate;
  return true;
}

bool setInstalmentDate(PaymentState& state, std::size_t index, std::string_view date) {
  if (index >= state.instalments.size() || addDays(date, 0).empty()) return false;
  auto day = std::string(date.substr(0, 10));
  // When a due date is set, no instalment may fall before it; moving the first instalment also
  // moves the due date.
  if (!state.dueDate.empty() && day < state.dueDate) return false;
  state.instalments[index].fecha = day;
  if (index == 0) state.dueDate = day;
  return true;
}

void setInstalmentAmount(PaymentState& state, std::size_t index, std::string_view typed) {
  // The typed text is stored as is and nothing is respread, so instalmentsSum may then differ from
  // the financed balance.
  if (index < state.instalments.size()) state.instalments[index].monto = std::string(typed);
}

std::string instalmentTitle(std::size_t index) {
  // Instalments are numbered from 1 with two digits: index 0 gives "Cuota 01".
  return fmt::format("Cuota {:02}", index + 1);
}

Decimal instalmentsSum(const PaymentState& state) {
  Decimal sum;
  for (const auto& c : state.instalments) sum += amountOf(c.monto);
  return sum;
}

}  // namespace qm::sales
