/*
 * Decides whether cash sessions are open and sums a list of them into history figures. It also
 * turns a period or quick-range choice into a day range of formatted dates, and a year-month-day
 * text into a short day label. historyFigures adds the initial and income amounts of every
 * session, but the counted amount and difference only of closed ones, using isOpenSession to tell
 * them apart.
 */
#include "client/cash/cash_history.hpp"

#include <fmt/format.h>

#include <array>

#include "client/cash/cash_movements.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::cash {

bool isOpenSession(const Json& session) {
  // Anything that is not an object is never open.
  if (!session.is_object()) return false;
  // When present, active decides through flagOf. Otherwise a session is open only if its c_date
  // does not read as a stamp.
  if (session.contains("active")) return flagOf(session["active"]);
  return !readStamp(textOf(session, "c_date"));
}

HistoryFigures historyFigures(const std::vector<Json>& sessions) {
  HistoryFigures f;
  for (const auto& s : sessions) {
    ++f.count;
    f.initial += decimalOrZero(s, "total_inicial");
    f.income += decimalOrZero(s, "total_ingresos");
    if (isOpenSession(s)) {
      ++f.open;
    } else {
      ++f.closed;
      f.counted += decimalOrZero(s, "total_real");
      f.difference += decimalOrZero(s, "diff");
    }
  }
  return f;
}

// --- Date ranges ------------------------------------------------------------------------------------

DayRange historyRange(Period period, const Date& today) {
  auto t = formatDate(today);
  switch (period) {
    case Period::Today:
      return {t, t};
    case Period::Yesterday: {
      auto y = formatDate(addDays(today, -1));
      return {y, y};
    }
    case Period::LastWeek:
      // LastWeek spans eight days (today − 7 through today), while QuickRange::SevenDays spans
      // seven (today − 6).
      return {formatDate(addDays(today, -7)), t};
    case Period::ThisMonth:
      return {formatDate({today.year, today.month, 1}), t};
    case Period::All:
      break;
  }
  // Period::All gets an empty, default-built range.
  return {};
}

DayRange quickRange(QuickRange range, const Date& today) {
  auto t = formatDate(today);
  switch (range) {
    case QuickRange::Today:
      return {t, t};
    case QuickRange::SevenDays:
      return {formatDate(addDays(today, -6)), t};
    case QuickRange::ThirtyDays:
      return {formatDate(addDays(today, -29)), t};
    case QuickRange::ThisMonth:
      break;
  }
  // ThisMonth, and any value outside the switch, runs from the 1st of the month to today.
  return {formatDate({today.year, today.month, 1}), t};
}

std::string shortDay(std::string_view ymd) {
  static constexpr std::array<std::string_view, 12> kMonths{"ene", "feb", "mar", "abr", "may", "jun",
                                                            "jul", "ago", "set", "oct", "nov", "dic"};
  auto d = leadingDate(ymd);
  if (!d) return std::string(ymd);
  // Day 20 of month 5 reads "20 may". Text that does not start with a readable date comes back
  // unchanged.
  return fmt::format("{} {}", d->day, kMonths[static_cast<size_t>(d->month - 1)]);
}

}  // namespace qm::cash
