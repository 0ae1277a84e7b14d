#pragma once
// The audit of a session's movements: whether each one's date falls within the session's
// period, which ones the open session's detail keeps, the detail's filters and their sums.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/cash/cash_movements.hpp"
#include "client/shared/money.hpp"
#include "client/shared/payment_form.hpp"

namespace qm::cash {

using Json = nlohmann::json;

struct ShiftPeriod {
  std::optional<Stamp> opened;
  std::optional<Stamp> closed;  // none while open: `now` stands in
  Stamp now;
};
ShiftPeriod shiftPeriod(const Json& session, const Stamp& now);
// The service's date_verified when it gave one; else in shift without an opening or a readable
// date; an exact time within the opening − 10 min and the closing (or now) + 10 min; a date
// only, its noon from the opening day's start to 23:59:59 of the closing day (or today).
bool inShift(const Json& movement, const ShiftPeriod& period);

// The open session's detail drops movements dated (date, else invoicedate) before the opening
// date and, outside shared mode, other employees' movements.
bool keptInOpenSession(const Json& movement, std::string_view openedAt, std::string_view employeeId, bool shared);

struct MovementFilter {
  enum class Audit { All, InShift, OutOfShift };
  enum class Type { All, Income, Expense };
  std::string search;
  Audit audit = Audit::All;
  Type type = Type::All;
  std::optional<PaymentForm> form;  // none: every method; else the methods counted in that form
};
bool matchesFilter(const Json& movement, bool inShiftNow, const MovementFilter& filter);

struct FlowSums {
  Decimal income;   // Σ credit of income
  Decimal expense;  // Σ debit of expenses
  Decimal net() const { return income - expense; }
};
FlowSums flowSums(const std::vector<Json>& movements);

}  // namespace qm::cash
