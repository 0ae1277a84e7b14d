/*
 * Checks how a gift card changes the payment lines, in cash and on credit, what is later charged
 * to the card, and how the service's check answer becomes a balance or a refusal.
 */
#include "client/sales/payment/gift_cards.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sales/payment/instalments.hpp"
#include "client/sales/payment/payment_testing.hpp"

namespace qm::sales {
namespace {

using nlohmann::json;

TEST(GiftCard, AppliedToThePayments) {
  struct Case {
    const char* name;
    std::vector<PaymentLine> lines;
    const char* balance;
    std::vector<std::string> expected;  // amounts after
    std::string result;                 // notice or refusal
  };
  // A balance of 0.001 equals the empty limit and is refused. When the first line is not cash and
  // the total is already covered, the card is refused and the lines are left untouched.
  const Case cases[] = {
      {"reduces the cash line",
       {{"Efectivo", "50.00", "5", "", ""}},
       "20",
       {"30.00", "20.00"},
       "S/ 20.00 aplicados con éxito"},
      {"covers what is unpaid",
       {{"Efectivo", "30", "5", "", ""}},
       "100",
       {"30", "20.00"},
       "S/ 20.00 aplicados con éxito"},
      {"larger than the total",
       {{"Efectivo", "50", "5", "", ""}},
       "80",
       {"0.00", "50.00"},
       "S/ 50.00 aplicados con éxito"},
      {"covered by a card",
       {{"Pase de Tarjeta (POS)", "50", "3", "", ""}},
       "20",
       {"50"},
       "El total ya está cubierto por otros medios. Ajuste los montos manualmente."},
      {"no balance",
       {{"Efectivo", "50", "5", "", ""}},
       "0.001",
       {"50"},
       "La tarjeta AB12CD34 no tiene saldo disponible (S/ 0.00)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaymentState s;
    s.lines = c.lines;
    // Every case types the code in lower case with blanks, against a total of 50; the card line
    // must carry it as AB12CD34.
    auto r = applyGiftCard(s, " ab12cd34 ", dec(c.balance), dec("50"));
    EXPECT_EQ(r ? *r : r.error(), c.result);
    EXPECT_EQ(amounts(s), c.expected);
    if (r) {
      EXPECT_EQ(s.lines.back().metodo, "Tarjeta de Regalo (GiftCard)");
      EXPECT_EQ(s.lines.back().cuentaId, "0");
      EXPECT_EQ(s.lines.back().ref, "AB12CD34");
    }
  }
  PaymentState s;
  // A blank code is refused before the balance is looked at.
  EXPECT_EQ(applyGiftCard(s, "  ", dec("20"), dec("50")).error(), "Ingrese el código de la tarjeta");

  // On credit the card is an advance and the single instalment keeps the rest.
  auto credit = cashSale("100");
  // Switching to credit zeroes the payments and puts the whole 100 into one instalment, which the
  // card then reduces to 80.
  setCondition(credit, "2", dec("100"));
  ASSERT_TRUE(applyGiftCard(credit, "GC000001", dec("20"), dec("100")));
  EXPECT_EQ(credit.advance, "20.00");
  EXPECT_EQ(schedule(credit.instalments), (std::vector<std::string>{"2026-04-09 80.00"}));
  auto charges = giftCardCharges(credit);
  ASSERT_EQ(charges.size(), 1u);
  EXPECT_EQ(charges[0].code, "GC000001");
  // The charge carries the amount as stored on the line, already rounded to cents.
  EXPECT_EQ(charges[0].amount, "20.00");
}

TEST(GiftCard, ServiceAnswer) {
  struct Case {
    json data;
    std::string expected;  // balance or refusal
  };
  // A numeric balance is read too; a null answer has no status "true", so it gets the default
  // refusal.
  const Case cases[] = {
      {{{"status", "true"}, {"data", {{"balance", "20.5"}}}}, "20.50"},
      {{{"status", "true"}, {"data", {{"balance", 12}}}}, "12.00"},
      {{{"status", "false"}, {"result", "Tarjeta vencida"}}, "Tarjeta vencida"},
      {{{"status", "false"}}, "La tarjeta no es válida, no existe o ya venció"},
      {json(nullptr), "La tarjeta no es válida, no existe o ya venció"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    auto r = readGiftCardCheck(c.data);
    EXPECT_EQ(r ? r->toString(2) : r.error(), c.expected);
  }
}

}  // namespace
}  // namespace qm::sales
