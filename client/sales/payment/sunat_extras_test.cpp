/*
 * Checks the SUNAT extras against worked numbers: detraction and retention switching each other
 * off, rates taken from codes, the option labels, and the detraction amount in soles across
 * currencies and exchange rates. It also checks the perception flag in its json forms and the
 * display texts.
 */
#include "client/sales/payment/sunat_extras.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/sales/payment/payment_testing.hpp"

namespace qm::sales {
namespace {

using nlohmann::json;

TEST(SunatExtras, DetractionAndRetention) {
  auto s = initialPaymentState("2026-03-10");
  // Retention is on first, so turning detraction on must clear it, and then the reverse.
  setRetention(s, true);
  setDetraction(s, true);
  EXPECT_FALSE(s.retention);
  setRetention(s, true);
  EXPECT_FALSE(s.detraction);

  setDetractionCode(s, "035");
  EXPECT_EQ(s.detractionRate, "1.5");
  s.detractionRate = "7";
  setDetractionCode(s, "999");  // unknown: the typed rate stays
  EXPECT_EQ(s.detractionRate, "7");

  // The indices below depend on the table's order: 17 is code 022 and 24 is code 035.
  ASSERT_EQ(detractionCodes().size(), 27u);
  EXPECT_EQ(detractionOptionLabel(detractionCodes()[17]), "022 - Otros servicios empresariales (12%)");
  EXPECT_EQ(detractionOptionLabel(detractionCodes()[24]), "035 - Bienes exonerados de IGV (1.5%)");

  struct Case {
    Currency currency;
    const char *total, *rate, *tc;  // tc "" none
    const char* pen;                // "" refused
  };
  // Each row traces total × rate × exchange rate / 100. For example, 1000 × 12 × 3.750 / 100 =
  // 450.00, while an exchange rate of "1" or none refuses a USD sale.
  const Case cases[] = {
      {Currency::USD, "1000", "12", "3.750", "450.00"},
      {Currency::USD, "1000", "12", "1", ""},
      {Currency::USD, "1000", "12", "", ""},
      {Currency::PEN, "1000", "12", "", "120.00"},
      {Currency::PEN, "333.33", "1.5", "3.5", "5.00"},
      {Currency::EUR, "10.01", "4", "4.013", "1.61"},  // rounded once: 1.6068...
  };
  // The trace names the total and the exchange rate, so a failing row can be found.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.total) + " " + c.tc);
    auto pen = detractionAmountPen(dec(c.total), dec(c.rate), c.currency, exchangeRateOf(c.tc));
    EXPECT_EQ(pen ? pen->toString(2) : "", c.pen);
  }
  // Only 1, "1" and true offer perception; 0, "0", null and 2 do not.
  for (const auto& [flag, offered] : std::vector<std::pair<json, bool>>{
           {1, true}, {"1", true}, {true, true}, {0, false}, {"0", false}, {nullptr, false}, {2, false}})
    EXPECT_EQ(perceptionOffered(flag), offered) << flag.dump();
  EXPECT_EQ(detractionSpotText(dec("1000"), dec("12")), "Monto SPOT (12%): S/ 120.00");
  EXPECT_EQ(detractionLawText(dec("450"), dec("3.75")), "⚖️ Detracción por Ley SUNAT: S/ 450.00 (T.C.: 3.750)");
  // 1234.50 × 3 / 100 = 37.035, which rounds to 37.04.
  EXPECT_EQ(retentionAmount(dec("1234.50"), dec("3")).toString(2), "37.04");
}

}  // namespace
}  // namespace qm::sales
