/*
 * Table-driven tests of the closing count. Session JSON goes through sessionAmounts,
 * theoreticalByForm and theoreticalTotal, a counted FormAmounts is set against that total, and
 * each case checks both verdict texts. Further cases cover the signed money text, the whole-count
 * parser, the counter's total and breakdown, and how cashAmount chooses between the counter and
 * the typed amount.
 */
#include "client/cash/cash_counts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qm::cash {

namespace {

// Parses a literal that the cases need to be readable.
Decimal dec(const char* text) {
  return Decimal::parse(text).value();
}

}  // namespace

// --- Totals --------------------------------------------------------------------------------------

struct TotalsCase {
  const char* name;
  const char* session;
  FormAmounts counted;
  // Theoretical cash, cards, yape, plin, banks, cheques, total; difference; live and card verdicts.
  std::array<const char*, 7> theoretical;
  const char* difference;
  const char* live;
  const char* card;
};

TEST(CashTotals, TheoreticalPerFormCountedTotalAndDifference) {
  // "one cent over" gives 50 + 12.35 − 2.35 = 60.00 against 60.01 counted. "short in another form"
  // has cards of 10 + 1500.25 with 1500 counted, so the total comes out 10.25 short.
  const std::vector<TotalsCase> cases{
      {"perfect to the cent",
       R"({"inicash":"100.00","cash":"250.50","r_change":"20.50","inicard":"0","card":"80.10","yape":"15.20",
           "plin":"4.80","inibank":"50","bank":"30","inicheque":"0","cheque":"10"})",
       {dec("330.00"), dec("80.10"), dec("15.20"), dec("4.80"), dec("80.00"), dec("10.00")},
       {"330.00", "80.10", "15.20", "4.80", "80.00", "10.00", "520.10"},
       "0.00",
       "✅ Cuadre perfecto",
       "✅ Cuadre Perfecto — Sin diferencias"},
      // 0.1 + 0.2 against 0.3: exact arithmetic shows no false shortage.
      {"cents that binary floats get wrong",
       R"({"inicash":"0.1","cash":"0.2"})",
       {dec("0.3"), {}, {}, {}, {}, {}},
       {"0.30", "0.00", "0.00", "0.00", "0.00", "0.00", "0.30"},
       "0.00",
       "✅ Cuadre perfecto",
       "✅ Cuadre Perfecto — Sin diferencias"},
      {"one cent over",
       R"({"inicash":50,"cash":"12.35","r_change":"2.35"})",
       {dec("60.01"), {}, {}, {}, {}, {}},
       {"60.00", "0.00", "0.00", "0.00", "0.00", "0.00", "60.00"},
       "0.01",
       "↑ Sobrante en caja",
       "📈 Sobrante de S/ 0.01"},
      {"short in another form",
       R"({"inicash":"200","inicard":"10","card":"1500.25","yape":"3","inicheque":"7"})",
       {dec("200"), dec("1500"), dec("3"), {}, {}, dec("7")},
       {"200.00", "1510.25", "3.00", "0.00", "0.00", "7.00", "1720.25"},
       "-10.25",
       "↓ Faltante en caja",
       "📉 Faltante de S/ 10.25"},
      {"amounts that are not numbers count as 0",
       R"({"inicash":"abc","cash":null,"plin":true,"bank":"5"})",
       {{}, {}, {}, {}, dec("5"), {}},
       {"0.00", "0.00", "0.00", "0.00", "5.00", "0.00", "5.00"},
       "0.00",
       "✅ Cuadre perfecto",
       "✅ Cuadre Perfecto — Sin diferencias"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto amounts = sessionAmounts(Json::parse(c.session));
    auto forms = theoreticalByForm(amounts);
    std::array<std::string, 7> got{forms.cash.toString(2),
                                   forms.card.toString(2),
                                   forms.yape.toString(2),
                                   forms.plin.toString(2),
                                   forms.bank.toString(2),
                                   forms.cheque.toString(2),
                                   theoreticalTotal(amounts).toString(2)};
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.theoretical[i]) << "column " << i;
    // The difference is taken against the total of all forms, so a shortfall in one form shows
    // even when cash matches.
    auto difference = differenceOf(c.counted, theoreticalTotal(amounts));
    EXPECT_EQ(difference.toString(2), c.difference);
    EXPECT_EQ(liveVerdict(difference), c.live);
    EXPECT_EQ(resultVerdict(difference, "S/"), c.card);
  }
}

TEST(CashTotals, SignedDifferenceShowsPlusFromZero) {
  // The "+" appears from zero upward, and the thousands get a comma.
  EXPECT_EQ(signedMoney(Decimal{}, "S/"), "S/ +0.00");
  EXPECT_EQ(signedMoney(dec("1234.5"), "S/"), "S/ +1,234.50");
  EXPECT_EQ(signedMoney(dec("-0.01"), "$"), "$ -0.01");
}

// --- Counter -------------------------------------------------------------------------------------

TEST(CashCounter, OnlyWholeCountsCount) {
  // "1e3" and "9999999999" both give 0, as do fractions, negatives and text.
  const std::vector<std::pair<const char*, std::int64_t>> cases{{"3", 3},   {" 12 ", 12},     {"0", 0},  {"", 0},
                                                                {"2.5", 0}, {"4.0", 4},       {"-1", 0}, {"x", 0},
                                                                {"1e3", 0}, {"9999999999", 0}};
  for (const auto& [text, count] : cases) EXPECT_EQ(wholeCount(text), count) << "'" << text << "'";
}

TEST(CashCounter, TotalAndBreakdownOfEveryDenomination) {
  BillCount count;
  // 200 + 2×100 + 3×20 + 10 + 4×5 + 7×1 + 3×0.50 + 0.20 + 2×0.10 = 498.90.
  count.counts = {1, 2, 0, 3, 1, 4, 0, 7, 3, 1, 2};  // 200 … 10 céntimos
  // 200 + 200 + 60 + 10 + 20 + 7 + 1.50 + 0.20 + 0.20
  EXPECT_EQ(count.total().toString(2), "498.90");
  auto breakdown = Json::parse(count.breakdownJson());
  EXPECT_EQ(breakdown["bills"], Json::parse(R"({"200":1,"100":2,"50":0,"20":3,"10":1})"));
  EXPECT_EQ(breakdown["coins"], Json::parse(R"({"5":4,"2":0,"1":7,"0.50":3,"0.20":1,"0.10":2})"));
}

TEST(CashCounter, CounterReplacesTheTypedCashAndTurningItOffBringsItBack) {
  BillCount count;
  count.counts[0] = 2;  // two 200 bills
  // With the counter on, its 400.00 replaces the typed 150.75.
  EXPECT_EQ(cashAmount("150.75", count).toString(2), "400.00");
  EXPECT_EQ(cashAmount("150.75", std::nullopt).toString(2), "150.75");
  EXPECT_EQ(cashAmount("no", std::nullopt).toString(2), "0.00");
  EXPECT_EQ(cashAmount("-5", std::nullopt).toString(2), "0.00");
  // An empty counter still takes precedence over the typed text, giving 0.00.
  EXPECT_EQ(cashAmount("", BillCount{}).toString(2), "0.00");
}

}  // namespace qm::cash
