/*
 * Checks the payment state through a new sale, account loading, method changes, storage round
 * trips and the reset after an issue. It uses the shared kAccounts fixture, whose cash drawer has
 * id "5" and whose first account has id "3".
 */
#include "client/sales/payment/payment_state.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sales/payment/instalments.hpp"
#include "client/sales/payment/payment_lines.hpp"
#include "client/sales/payment/payment_testing.hpp"
#include "client/sales/payment/sunat_extras.hpp"

namespace qm::sales {
namespace {

using nlohmann::json;

TEST(PaymentState, NewSaleThenAccountsLoad) {
  auto s = initialPaymentState("2026-12-15");
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].metodo, "Efectivo");
  EXPECT_EQ(s.lines[0].monto, "");
  EXPECT_EQ(s.lines[0].cuentaId, "0");
  EXPECT_EQ(s.condition, "1");
  EXPECT_EQ(s.dueDate, "2027-01-14");
  EXPECT_EQ(s.advance, "0");
  EXPECT_TRUE(s.instalments.empty());
  EXPECT_FALSE(s.retention);
  EXPECT_EQ(s.retentionRate, "3");
  EXPECT_FALSE(s.detraction);
  EXPECT_EQ(s.detractionCode, "022");
  EXPECT_EQ(s.detractionRate, "12");
  EXPECT_FALSE(s.advanceDeduction);
  EXPECT_EQ(s.advanceType, "04");
  EXPECT_FALSE(s.delivery);

  // Loading accounts on a cash sale fills the empty amount with the total, written with two
  // decimals, and picks the cash drawer.
  onAccountsLoaded(s, kAccounts, dec("80.5"));
  EXPECT_EQ(s.lines[0].cuentaId, "5");  // the cash drawer, not the first account
  EXPECT_EQ(s.lines[0].monto, "80.50");

  // A typed amount and a chosen account are kept when accounts load again.
  s.lines[0].monto = "20";
  s.lines[0].cuentaId = "8";
  onAccountsLoaded(s, kAccounts, dec("80.5"));
  EXPECT_EQ(s.lines[0].monto, "20");
  EXPECT_EQ(s.lines[0].cuentaId, "8");

  // Credit leaves an empty amount empty.
  auto credit = initialPaymentState("2026-12-15");
  credit.condition = "2";
  onAccountsLoaded(credit, kAccounts, dec("80"));
  EXPECT_EQ(credit.lines[0].monto, "");
}

TEST(PaymentAccounts, CashDrawerAndDestinations) {
  struct Case {
    std::vector<Account> accounts;
    const char* drawer;  // "" none
  };
  // Each case gives the accounts and the expected drawer id; the uppercase holder shows the match
  // ignores case, and an empty list expects no drawer.
  const Case cases[] = {
      {kAccounts, "5"},
      {{{"3", "BCP", "BCP"}, {"4", "CAJA CHICA", "-"}}, "4"},
      {{{"3", "BCP", "BCP"}, {"8", "IBK", "IBK"}}, "3"},  // none is a drawer: the first
      {{}, ""},
  };
  for (const auto& c : cases) {
    // Labels each iteration by its expected id so a failure names the case.
    SCOPED_TRACE(c.drawer);
    auto drawer = cashDrawerAccount(c.accounts);
    EXPECT_EQ(drawer ? drawer->id : "", c.drawer);
  }
  auto dest = destinationAccounts(kAccounts);
  ASSERT_EQ(dest.size(), 2u);
  EXPECT_EQ(accountLabel(dest[0]), "BCP Soles · BCP");
  // Two destinations remain: every account but the drawer, in input order.
  EXPECT_EQ(dest[1].id, "8");

  auto s = cashSale("10");
  setPaymentMethod(s, 0, "yape", kAccounts);
  s.lines[0].cuentaId = "8";
  // Going back to cash moves the line to the drawer even after another account was chosen for
  // yape.
  setPaymentMethod(s, 0, "Efectivo", kAccounts);
  EXPECT_EQ(s.lines[0].cuentaId, "5");
}

TEST(PaymentState, KeptAndResetAfterIssue) {
  auto s = cashSale("100");
  setCondition(s, "2", dec("100"));
  setAdvance(s, "10.5", dec("100"));
  setDetraction(s, true);
  setDetractionCode(s, "035");
  s.advanceDeduction = true;
  s.advanceNumber = "F001-00000001";
  s.delivery = true;
  s.deliveryAddress = "Av. Perú";
  s.latitude = dec("-6.5");
  s.longitude = dec("-76.25");
  // A gift-card line with its code checks that ref survives storage.
  s.lines.push_back({"Tarjeta de Regalo (GiftCard)", "5.00", "0", "", "GC1"});

  // Dumps and reparses so the round trip goes through text, not just the in-memory json.
  auto back = paymentStateFromJson(json::parse(toJson(s).dump()));
  EXPECT_EQ(toJson(back), toJson(s));
  EXPECT_EQ(back.lines.back().ref, "GC1");
  EXPECT_EQ(back.latitude, dec("-6.5"));
  // A non-object reads back as a default state.
  EXPECT_EQ(toJson(paymentStateFromJson(json("garbage"))), toJson(PaymentState{}));

  resetAfterIssue(s, kAccounts);
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].metodo, "Efectivo");
  // The reset uses the first account, "3", not the drawer that loading picked.
  EXPECT_EQ(s.lines[0].cuentaId, "3");  // the first account
  EXPECT_EQ(s.lines[0].monto, "");
  EXPECT_EQ(s.condition, "1");
  EXPECT_EQ(s.advance, "0.00");
  EXPECT_TRUE(s.instalments.empty());
  EXPECT_FALSE(s.delivery);
  EXPECT_EQ(s.deliveryAddress, "");
  EXPECT_FALSE(s.latitude.has_value());
}

}  // namespace
}  // namespace qm::sales
