/*
 * Checks the history figures over a mix of open and closed sessions, and the day ranges and short
 * day label around a month boundary.
 */
#include "client/cash/cash_history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::cash {

TEST(CashHistory, FiguresCountOnlyClosedSessionsForTheCount) {
  // The third session's active is the text "0", which truthy reads as false, so it counts as
  // closed alongside the second.
  std::vector<Json> sessions{
      Json::parse(R"({"active":1,"total_inicial":"100","total_ingresos":"40.50","total_real":null,"diff":null})"),
      Json::parse(R"({"active":0,"total_inicial":"50","total_ingresos":"10","total_real":"59.90","diff":"-0.10"})"),
      Json::parse(R"({"active":"0","total_inicial":"0","total_ingresos":"5","total_real":"5.30","diff":"0.30"})"),
  };
  auto f = historyFigures(sessions);
  EXPECT_EQ(f.count, 3);
  EXPECT_EQ(f.open, 1);
  EXPECT_EQ(f.closed, 2);
  // Worked sums: initial is 100+50+0; counted (59.90+5.30) and difference (−0.10+0.30) take only
  // the two closed sessions.
  EXPECT_EQ(f.initial.toString(2), "150.00");
  EXPECT_EQ(f.income.toString(2), "55.50");
  EXPECT_EQ(f.counted.toString(2), "65.20");
  EXPECT_EQ(f.difference.toString(2), "0.20");
}

TEST(CashDays, HistoryPeriodsAndQuickRanges) {
  Date today{2025, 3, 2};
  EXPECT_EQ(historyRange(Period::Today, today).from, "2025-03-02");
  EXPECT_EQ(historyRange(Period::Yesterday, today).to, "2025-03-01");
  // 2025 is not a leap year, so seven days back from 2 March crosses 28 February and lands on 23
  // February.
  EXPECT_EQ(historyRange(Period::LastWeek, today).from, "2025-02-23");
  EXPECT_EQ(historyRange(Period::ThisMonth, today).from, "2025-03-01");
  EXPECT_EQ(historyRange(Period::All, today).from, "");
  EXPECT_EQ(quickRange(QuickRange::SevenDays, today).from, "2025-02-24");
  EXPECT_EQ(quickRange(QuickRange::ThirtyDays, today).from, "2025-02-01");
  EXPECT_EQ(quickRange(QuickRange::ThisMonth, {2024, 12, 31}).from, "2024-12-01");
  EXPECT_EQ(quickRange(QuickRange::Today, today).to, "2025-03-02");
  EXPECT_EQ(shortDay("2025-09-05"), "5 set");
}

}  // namespace qm::cash
