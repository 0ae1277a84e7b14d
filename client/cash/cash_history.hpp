#pragma once
// The sessions' history: which session is open, the history's figures, and the date ranges
// the history and the miscellaneous list offer.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/shared/dates.hpp"
#include "client/shared/money.hpp"

namespace qm::cash {

using Json = nlohmann::json;

// `active` when the service sends it, else no readable closing date.
bool isOpenSession(const Json& session);
struct HistoryFigures {
  int count = 0;
  int open = 0;
  int closed = 0;
  Decimal initial;     // Σ total_inicial
  Decimal income;      // Σ total_ingresos
  Decimal counted;     // Σ total_real of closed sessions
  Decimal difference;  // Σ diff of closed sessions
};
HistoryFigures historyFigures(const std::vector<Json>& sessions);

// --- Date ranges ------------------------------------------------------------------------------------

struct DayRange {
  std::string from, to;  // "YYYY-MM-DD"; both "" for no limit
};
enum class Period { Today, Yesterday, LastWeek, ThisMonth, All };
// History: today; yesterday; today − 7 to today; the 1st to today; no dates.
DayRange historyRange(Period period, const Date& today);
enum class QuickRange { Today, SevenDays, ThirtyDays, ThisMonth };
// Miscellaneous screen: today; today − 6; today − 29; the 1st; each to today.
DayRange quickRange(QuickRange range, const Date& today);
// "5 may": day and short Spanish month of a text starting "YYYY-MM-DD"; else the text itself.
std::string shortDay(std::string_view ymd);

}  // namespace qm::cash
