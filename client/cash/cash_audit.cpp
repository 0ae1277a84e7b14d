/*
 * Decides four things about a cash session's movements: whether each falls within the session's
 * period, whether the open session's detail keeps it, whether it passes the detail's filters, and
 * what its credits and debits sum to. shiftPeriod reads the session once into a ShiftPeriod, and
 * inShift compares each movement against that period. The caller then passes the result to
 * matchesFilter as inShiftNow. Times are compared as Stamp::seconds() values, and dayStart puts
 * whole dates on that same scale.
 */
#include "client/cash/cash_audit.hpp"

#include "client/cash/cash_history.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::cash {

namespace {

constexpr std::int64_t kShiftMargin = 10 * 60;  // seconds either side of an exact time's window
constexpr std::int64_t kLastSecondOfDay = 24 * 3600 - 1;

// Midnight of the stamp's date, computed as days since the epoch times 86400, so it compares
// directly with Stamp::seconds().
std::int64_t dayStart(const Stamp& s) {
  return daysSinceEpoch(s.at.date) * 86400;
}

}  // namespace

ShiftPeriod shiftPeriod(const Json& session, const Stamp& now) {
  ShiftPeriod p;
  p.now = now;
  p.opened = readStamp(textOf(session, "o_date"));
  // closed is set only for a session that is not open, so inShift falls back to now for an open
  // one.
  if (!isOpenSession(session)) p.closed = readStamp(textOf(session, "c_date"));
  return p;
}

bool inShift(const Json& m, const ShiftPeriod& period) {
  // A boolean or numeric date_verified overrides every date check. A string or null falls through
  // to the dates.
  if (const auto& verdict = memberOf(m, "date_verified"); verdict.is_boolean() || verdict.is_number())
    return flagOf(verdict);
  auto at = movementTime(m).stamp;
  // A missing opening, or a movement date that does not read as a stamp, counts as in shift.
  if (!period.opened || !at) return true;
  const Stamp& end = period.closed ? *period.closed : period.now;
  // An exact time gets 600 s either side. With an opening at 08:00, 07:55 is in and 07:49 (11
  // minutes early) is out.
  if (at->exact)
    return at->seconds() >= period.opened->seconds() - kShiftMargin && at->seconds() <= end.seconds() + kShiftMargin;
  // A date without a time counts if it lies between 00:00:00 of the opening day and 23:59:59 of
  // the end day.
  return at->seconds() >= dayStart(*period.opened) && at->seconds() <= dayStart(end) + kLastSecondOfDay;
}

bool keptInOpenSession(const Json& m, std::string_view openedAt, std::string_view employeeId, bool shared) {
  // Compares the first ten characters as text, since year-month-day order sorts the same as dates.
  // If either side is empty, the movement is kept.
  auto date = firstText(m, {"date", "invoicedate"}).substr(0, 10);
  auto opened = std::string(openedAt.substr(0, 10));
  if (!date.empty() && !opened.empty() && date < opened) return false;
  if (!shared) {
    auto eid = trimmed(textOf(m, "eid"));
    // An empty eid or "0" keeps the movement; only a different, nonzero employee drops it.
    if (!eid.empty() && eid != "0" && eid != employeeId) return false;
  }
  return true;
}

bool matchesFilter(const Json& m, bool inShiftNow, const MovementFilter& f) {
  if (f.audit == MovementFilter::Audit::InShift && !inShiftNow) return false;
  if (f.audit == MovementFilter::Audit::OutOfShift && inShiftNow) return false;
  if (f.type == MovementFilter::Type::Income && !isIncome(m)) return false;
  if (f.type == MovementFilter::Type::Expense && isIncome(m)) return false;
  if (f.form) {
    // "Tarjeta" must find "Pase de Tarjeta (POS)" and "Banco" "Transferencia Bancaria": compare
    // the forms the methods are counted in, not their texts. No method is cash.
    auto method = trimmed(textOf(m, "method"));
    // A movement with no method counts as "Efectivo".
    if (paymentFormOf(method.empty() ? "Efectivo" : method) != f.form) return false;
  }
  auto needle = lowerText(trimmed(f.search));
  if (needle.empty()) return true;
  std::string haystack;
  // The fields are joined and then lowercased along with the needle, so the search ignores case:
  // "LUZ" finds "Recibo de luz".
  for (const auto& text :
       {customerOf(m), textOf(m, "payer"), documentNumber(m), textOf(m, "note"), textOf(m, "invoice_number"),
        firstText(m, {"detail", "detalle", "description", "concept"}), textOf(m, "usuario"), textOf(m, "id"),
        firstText(m, {"cat", "category", "categoria"}), textOf(m, "customer_name"), textOf(m, "customer_doc")})
    haystack += text + "\n";
  return lowerText(haystack).find(needle) != std::string::npos;
}

FlowSums flowSums(const std::vector<Json>& movements) {
  FlowSums sums;
  for (const auto& m : movements) {
    // Anything that is not income counts as an expense. Income adds its credit, and every other
    // movement adds its debit.
    if (isIncome(m))
      sums.income += decimalOrZero(m, "credit");
    else
      sums.expense += decimalOrZero(m, "debit");
  }
  return sums;
}

}  // namespace qm::cash
