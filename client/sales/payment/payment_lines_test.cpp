/*
 * Checks the payment line rules on cash sales: change and owed amounts, two lines balancing each
 * other, adding and removing lines, and a single line following a new total.
 */
#include "client/sales/payment/payment_lines.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sales/payment/payment_testing.hpp"

namespace qm::sales {
namespace {

TEST(PaymentLines, ChangeAndOwed) {
  struct Case {
    std::vector<std::string> paid;
    const char *total, *change, *owed;
  };
  const Case cases[] = {
      {{"100"}, "50", "50.00", "0.00"},
      {{"30", "20.5"}, "50", "0.50", "0.00"},
      {{"30", ""}, "50", "0.00", "20.00"},
      {{"abc", "0.1", "0.2"}, "0.3", "0.00", "0.00"},  // exact: no false shortage
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    PaymentState s;
    // Emptied so that each case's own amounts are the only lines summed.
    s.lines.clear();
    // Unreadable "abc" adds nothing, so 0.1 + 0.2 meets 0.3 exactly.
    for (const auto& p : c.paid) s.lines.push_back({"Efectivo", p, "0", "", ""});
    EXPECT_EQ(changeDue(s, dec(c.total)).toString(2), c.change);
    EXPECT_EQ(amountOwed(s, dec(c.total)).toString(2), c.owed);
  }
}

TEST(PaymentLines, TwoLinesOnCashBalanceEachOther) {
  struct Case {
    std::size_t edited;
    const char* typed;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, "30", {"30", "50.00"}},
      {1, "79.995", {"0.01", "79.995"}},  // 0.005 rounds half up
      {0, "100", {"100", "0.00"}},        // never below zero
      {0, "", {"", "80.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto s = cashSale("80");
    // A second line makes editPaymentAmount balance the other line against 80.
    addPaymentLine(s, kAccounts, dec("80"));
    editPaymentAmount(s, c.edited, c.typed, dec("80"));
    EXPECT_EQ(amounts(s), c.expected);
  }
  // With three lines the others stay as they are.
  auto s = cashSale("80");
  s.lines[0].monto = "10";
  addPaymentLine(s, kAccounts, dec("80"));
  addPaymentLine(s, kAccounts, dec("80"));
  // The second line gets 80 − 10 = 70.00; the third finds nothing unpaid and stays empty.
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"10", "70.00", ""}));
  editPaymentAmount(s, 0, "5", dec("80"));
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"5", "70.00", ""}));
}

TEST(PaymentLines, AddRemoveAndFollowTheTotal) {
  auto s = cashSale("80");
  s.lines[0].monto = "30";
  addPaymentLine(s, kAccounts, dec("80"));
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[1].metodo, "Efectivo");
  EXPECT_EQ(s.lines[1].cuentaId, "5");
  // 80 − 30 leaves 50; the new line is cash on the drawer account, id "5" in kAccounts.
  EXPECT_EQ(s.lines[1].monto, "50.00");

  // Removing the 30 line leaves the 50.00 line alone, and on cash it takes the whole 80.00.
  removePaymentLine(s, 0, dec("80"));
  EXPECT_EQ(amounts(s), (std::vector<std::string>{"80.00"}));
  removePaymentLine(s, 0, dec("80"));  // the first line always stays
  EXPECT_EQ(s.lines.size(), 1u);

  struct Follow {
    const char *amount, *previous, *total, *expected;
  };
  const Follow follows[] = {
      {"80.00", "80", "95.5", "95.50"},
      {"80.01", "80", "95.5", "95.50"},  // within a cent of the old total
      {"", "80", "95.5", "95.50"},
      {"100", "80", "95.5", "100"},  // the cashier's own amount stays
  };
  for (const auto& f : follows) {
    SCOPED_TRACE(f.amount);
    auto one = cashSale("80");
    one.lines[0].monto = f.amount;
    // Each case starts from one cash line on an 80 sale whose total moves to 95.5.
    followTotal(one, dec(f.previous), dec(f.total));
    EXPECT_EQ(one.lines[0].monto, f.expected);
  }
}

}  // namespace
}  // namespace qm::sales
