/*
 * Checks the credit-sale arithmetic and the dialog's edits against fixed cases. Each table row
 * runs under SCOPED_TRACE, so a failure names its row. The dialog test makes its edits in the
 * order a cashier would: condition, due date, count, advance, a typed payment, date moves, a full
 * advance, then back to cash. Each expectation depends on the state the earlier steps left behind.
 */
#include "client/sales/payment/instalments.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sales/payment/issue_checks.hpp"
#include "client/sales/payment/payment_lines.hpp"
#include "client/sales/payment/payment_testing.hpp"

namespace qm::sales {
namespace {

// A row with nonzero days tests addDays; otherwise it tests addMonths. The 2026-02-27 + 30 case
// crosses a 28-day February: one day reaches 02-28 and 29 more reach 03-29.
TEST(PaymentDates, DueDateAndMonthSteps) {
  struct Case {
    const char *date, *expected;
    int months, days;
  };
  const Case cases[] = {
      {"2026-01-31", "2026-02-28", 1, 0},  // clamped to February's end
      {"2024-01-31", "2024-02-29", 1, 0},  // leap year
      {"2026-01-31", "2026-03-31", 2, 0},  // the day comes back after a short month
      {"2026-11-30", "2027-01-30", 2, 0},
      {"2026-12-15", "2027-01-14", 0, 30},
      {"2026-02-27", "2026-03-29", 0, 30},
      {"2026-02-30", "", 1, 0},  // no such day
      {"", "", 0, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // Unreadable input, such as 30 February or empty text, is expected to give empty text rather
    // than a date.
    EXPECT_EQ(c.days ? addDays(c.date, c.days) : addMonths(c.date, c.months), c.expected);
  }
}

TEST(CreditSchedule, EqualCentsTheRestOnTheLast) {
  struct Case {
    const char* amount;
    int count;
    const char* first;
    std::vector<std::string> expected;
  };
  // 100 in 3 is floor(10000/3) = 3333 cents, so 33.33 twice and 10000 − 6666 = 3334 on the last.
  // For 0.02 in 3, floor(2/3) = 0 cents, so the count drops to 2 and each instalment is 0.01.
  const Case cases[] = {
      {"100", 3, "2026-01-31", {"2026-01-31 33.33", "2026-02-28 33.33", "2026-03-31 33.34"}},
      {"90", 3, "2026-01-31", {"2026-01-31 30.00", "2026-02-28 30.00", "2026-03-31 30.00"}},
      {"0.58", 2, "2026-05-10", {"2026-05-10 0.29", "2026-06-10 0.29"}},
      {"16.24", 2, "2026-05-10", {"2026-05-10 8.12", "2026-06-10 8.12"}},
      {"0.02", 3, "2026-05-10", {"2026-05-10 0.01", "2026-06-10 0.01"}},  // never a 0.00 instalment
      {"0.01", 1, "2026-05-10", {}},
      {"0", 2, "2026-05-10", {}},
      {"50", 0, "2026-05-10", {"2026-05-10 50.00"}},  // at least one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + " in " + std::to_string(c.count));
    EXPECT_EQ(schedule(buildSchedule(dec(c.amount), c.count, c.first)), c.expected);
  }
  // Thirteen monthly steps from 31 January end 12 months later on 2027-01-31. The day comes back
  // after the clamped short months.
  auto year = buildSchedule(dec("1300"), 13, "2026-01-31");
  ASSERT_EQ(year.size(), 13u);
  EXPECT_EQ(year.back().fecha, "2027-01-31");
  // The index is zero-based and the number is shown as index + 1, padded to two digits.
  EXPECT_EQ(instalmentTitle(0), "Cuota 01");
  EXPECT_EQ(instalmentTitle(11), "Cuota 12");
}

TEST(CreditSchedule, AdvanceDueDateAndCountFromTheDialog) {
  const Decimal total = dec("100");
  auto s = cashSale("100");
  // The reference is checked at the end to show that switching the condition back to "1" keeps it.
  s.lines[0].referencia = "x";
  addPaymentLine(s, kAccounts, total);

  // Condition "2" is credit. Both payment lines drop to 0.00 and one instalment carries the whole
  // 100 on the due date the state already holds.
  setCondition(s, "2", total);
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"0.00", "0.00"}));
  EXPECT_EQ(s.advance, "0.00");
  EXPECT_EQ(schedule(s.instalments), (std::vector<std::string>{"2026-04-09 100.00"}));

  // The first date is one day before the given today, so it is refused. The second call passes
  // because today is given as 2026-01-15.
  ASSERT_FALSE(setDueDate(s, "2026-03-09", "2026-03-10"));  // before today
  ASSERT_TRUE(setDueDate(s, "2026-01-31", "2026-01-15"));
  EXPECT_EQ(s.instalments[0].fecha, "2026-01-31");
  setInstalmentCount(s, 3, total);
  setAdvance(s, "10", total);
  // The typed advance stays as typed ("10") on the first line. The remaining 90 is spread as 30.00
  // on each of the three dates.
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"10", "0.00"}));
  EXPECT_EQ(schedule(s.instalments),
            (std::vector<std::string>{"2026-01-31 30.00", "2026-02-28 30.00", "2026-03-31 30.00"}));
  EXPECT_TRUE(checkConfirm(s, total, "S/").has_value());

  // A payment typed on credit becomes the advance; the three instalments share the rest.
  editPaymentAmount(s, 1, "5", total);
  // The 5 typed on the second line is added to the first 10, giving 15.00. The balance of 85
  // splits as 2833, 2833 and 2834 cents.
  EXPECT_EQ(s.advance, "15.00");
  EXPECT_EQ(schedule(s.instalments),
            (std::vector<std::string>{"2026-01-31 28.33", "2026-02-28 28.33", "2026-03-31 28.34"}));

  // Moving the first instalment moves the due date; no instalment goes before it.
  EXPECT_TRUE(setInstalmentDate(s, 0, "2026-02-05"));
  EXPECT_EQ(s.dueDate, "2026-02-05");
  // 2026-02-01 is before the new due date of 2026-02-05, so the third instalment's move is
  // refused.
  EXPECT_FALSE(setInstalmentDate(s, 2, "2026-02-01"));

  // The whole total as advance leaves nothing to finance.
  setAdvance(s, "100", total);
  EXPECT_TRUE(s.instalments.empty());
  // With a balance of 0 the per-instalment check is skipped, and an empty schedule sums to the
  // balance, so confirm passes.
  EXPECT_TRUE(checkConfirm(s, total, "S/").has_value());

  // Back to cash: one line for the full total, and no advance or instalments.
  setCondition(s, "1", total);
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"100.00"}));
  EXPECT_EQ(s.lines[0].referencia, "x");
  EXPECT_EQ(s.advance, "0.00");
  EXPECT_TRUE(s.instalments.empty());
}

}  // namespace
}  // namespace qm::sales
