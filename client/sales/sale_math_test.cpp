/*
 * Checks computeSale, the rate and code readers, and currency conversion against hand-worked
 * figures. The helpers build lines priced only through productPrice, by default with code "10",
 * IGV included and rate 18. They run them with the company at 18% inclusive unless a case says
 * otherwise. Table cases carry SCOPED_TRACE labels so a failing row is named. Expected amounts are
 * parsed from decimal strings, so every comparison is exact.
 */
#include "client/sales/sale_math.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm::sales {
namespace {

// A literal that fails to parse records a failure but still returns a default Decimal, so the test
// keeps running and names the bad text.
Decimal dec(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) ADD_FAILURE() << "could not parse " << text;
  return d.value_or(Decimal{});
}

// A line priced at the normal price, with an explicit affectation and price mode.
CartLine line(std::string_view price, std::string_view qty, std::string code = "10",
              std::optional<bool> inclusive = true, std::string_view rate = "18") {
  // Only productPrice is set, so unitPrice picks it unless a test also sets customPrice or resets
  // it.
  CartLine l;
  l.productPrice = dec(price);
  l.quantity = dec(qty);
  l.affectationCode = std::move(code);
  l.taxIncluded = inclusive;
  l.taxRate = dec(rate);
  return l;
}

// Both builders take the value as a string, parsed like every other amount.
GlobalDiscount amountOff(std::string_view value) {
  return {GlobalDiscount::Kind::Amount, dec(value)};
}
GlobalDiscount percentOff(std::string_view value) {
  return {GlobalDiscount::Kind::Percent, dec(value)};
}
// A default GlobalDiscount is of kind Amount.
const GlobalDiscount kNoDiscount{};

SaleFigures compute(const std::vector<CartLine>& lines, const GlobalDiscount& discount = kNoDiscount,
                    std::string_view companyRate = "18", bool companyInclusive = true) {
  // The company rate is parsed from a string and then read through percentRate inside computeSale.
  return computeSale(lines, discount, dec(companyRate), companyInclusive);
}

std::vector<std::string> sharesOf(const SaleFigures& s) {
  std::vector<std::string> out;
  // Shares as 2-decimal strings, so one vector comparison shows every line's share in a failure
  // message.
  for (const auto& f : s.lines) out.push_back(f.share.toString(2));
  return out;
}

TEST(SaleLine, PriceWithIgvIncludedOrAdded) {
  struct Case {
    bool inclusive;
    const char *base, *igv, *total, *unitValue;
  };
  const Case cases[] = {
      {true, "100.00", "18.00", "118.00", "100.000000"},
      {false, "118.00", "21.24", "139.24", "118.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inclusive ? "inclusive" : "net");
    auto s = compute({line("118.00", "1", "10", c.inclusive)});
    const auto& f = s.lines.at(0);
    EXPECT_EQ(f.base, dec(c.base));
    EXPECT_EQ(f.igv, dec(c.igv));
    EXPECT_EQ(f.lineTotal, dec(c.total));
    EXPECT_EQ(f.unitValue, dec(c.unitValue));
    EXPECT_EQ(f.rate, dec("18"));
    EXPECT_EQ(s.totals.opGravadas, dec(c.base));
    EXPECT_EQ(s.totals.igv, dec(c.igv));
    EXPECT_EQ(s.totals.total, dec(c.total));
    EXPECT_EQ(s.totals.subtotal, dec("118.00"));
  }
}

TEST(SaleLine, LineDiscountLowersTheBaseBelowTheUnitValue) {
  // 118.00 − 11.80 = 106.20 splits at 18% into base 90.00 and IGV 16.20, while montoBase stays at
  // the undiscounted 100.00, so descuentoBase is 10.00.
  auto l = line("118.00", "1");
  l.discount = dec("11.80");
  auto s = compute({l});
  const auto& f = s.lines.at(0);
  EXPECT_EQ(f.lineAmount, dec("106.20"));
  EXPECT_EQ(f.montoBase, dec("100.00"));
  EXPECT_EQ(f.base, dec("90.00"));
  EXPECT_EQ(f.igv, dec("16.20"));
  EXPECT_EQ(f.descuentoBase, dec("10.00"));
}

// Each of these is a half cent (or lies just below one) that goes the wrong way on doubles or
// on a 6-decimal intermediate.
TEST(SaleLine, HalfCentsRoundOnTheExactValue) {
  struct Case {
    const char *label, *price, *qty, *code;
    bool inclusive;
    const char *lineAmount, *igv, *total;
  };
  // The IGV rows are net lines: 1.25 × 18% = 0.225 rounds up to 0.23, and 30.25 × 18% = 5.445
  // rounds to 5.45.
  const Case cases[] = {
      {"10.075", "10.075", "1", "20", true, "10.08", "0.00", "10.08"},
      {"4.185", "4.185", "1", "30", true, "4.19", "0.00", "4.19"},
      {"20.15 x 0.5", "20.15", "0.5", "20", true, "10.08", "0.00", "10.08"},
      {"IGV of 1.25 is 0.225", "1.25", "1", "10", false, "1.25", "0.23", "1.48"},
      {"IGV of 30.25 is 5.445", "30.25", "1", "10", false, "30.25", "5.45", "35.70"},
      // 0.6265 x 2.083 = 1.3049995: at 6 decimals it would become 1.305000 and round up.
      {"converted price x fractional qty", "0.6265", "2.083", "20", true, "1.30", "0.00", "1.30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto s = compute({line(c.price, c.qty, c.code, c.inclusive)});
    const auto& f = s.lines.at(0);
    EXPECT_EQ(f.lineAmount, dec(c.lineAmount));
    EXPECT_EQ(f.igv, dec(c.igv));
    EXPECT_EQ(f.lineTotal, dec(c.total));
    EXPECT_EQ(s.totals.total, dec(c.total));
  }
}

TEST(SaleLine, MontoBaseRoundsTheExactProductOfUnitValueAndQuantity) {
  // 1.01 / 1.18 = 0.855932 (6 decimals); x 1.77 = 1.51499964, which is 1.51, not 1.52.
  auto s = compute({line("1.01", "1.77")});
  const auto& f = s.lines.at(0);
  EXPECT_EQ(f.unitValue, dec("0.855932"));
  EXPECT_EQ(f.montoBase, dec("1.51"));
  // 1.01 × 1.77 = 1.7877 gives 1.79, and 1.79 / 1.18 = 1.5169... gives base 1.52, above montoBase,
  // so descuentoBase clamps to 0.
  EXPECT_EQ(f.lineAmount, dec("1.79"));
  EXPECT_EQ(f.base, dec("1.52"));
  EXPECT_EQ(f.descuentoBase, Decimal{});
}

TEST(SaleLine, AffectationRateAndPriceMode) {
  struct Case {
    const char* label;
    std::string code;
    const char* productRate;
    std::optional<bool> taxInc;
    const char* companyRate;
    bool companyInclusive;
    const char *appliedCode, *rate, *base, *igv, *total;
  };
  // Inclusive rows split 100.00 at 18% into 100 / 1.18 = 84.745... → 84.75 and IGV 15.25; net rows
  // add the rate on top of 100.00.
  const Case cases[] = {
      {"product rate 1.18 is 18%", "10", "1.18", false, "18", true, "10", "18", "100.00", "18.00", "118.00"},
      {"company rate 1.18 is 18%", "10", "0", false, "1.18", true, "10", "18", "100.00", "18.00", "118.00"},
      {"company rate when the product has none", "10", "0", false, "10", true, "10", "10", "100.00", "10.00", "110.00"},
      {"product rate wins over the company's", "10", "10", false, "18", true, "10", "10", "100.00", "10.00", "110.00"},
      {"no code, rate above 0: taxed", "", "18", false, "18", true, "10", "18", "100.00", "18.00", "118.00"},
      {"no code, no rate: exonerado", "", "0", false, "18", true, "20", "0", "100.00", "0.00", "100.00"},
      {"tax_inc unset, company inclusive", "10", "18", std::nullopt, "18", true, "10", "18", "84.75", "15.25",
       "100.00"},
      {"tax_inc unset, company net", "10", "18", std::nullopt, "18", false, "10", "18", "100.00", "18.00", "118.00"},
      {"tax_inc 1 over a net company", "10", "18", true, "18", false, "10", "18", "84.75", "15.25", "100.00"},
      {"tax_inc 0 over an inclusive company", "10", "18", false, "18", true, "10", "18", "100.00", "18.00", "118.00"},
      {"code 11 counts as taxed", "11", "0", true, "18", true, "11", "18", "84.75", "15.25", "100.00"},
      {"untaxed ignores price mode", "30", "18", false, "18", false, "30", "0", "100.00", "0.00", "100.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CartLine l = line("100.00", "1", c.code, c.taxInc, c.productRate);
    auto s = compute({l}, kNoDiscount, c.companyRate, c.companyInclusive);
    const auto& f = s.lines.at(0);
    EXPECT_EQ(f.code, c.appliedCode);
    EXPECT_EQ(f.rate, dec(c.rate));
    EXPECT_EQ(f.base, dec(c.base));
    EXPECT_EQ(f.igv, dec(c.igv));
    EXPECT_EQ(f.lineTotal, dec(c.total));
  }
}

TEST(SaleLine, PriceChoiceAndDegenerateLines) {
  // Custom price 40.00 wins over 50.00 and 60.00, giving 80.00 for two units.
  CartLine custom = line("50.00", "2", "20");
  custom.customPrice = dec("40.00");
  custom.price = dec("60.00");
  CartLine onlyOldPrice = line("0", "1", "20");
  onlyOldPrice.productPrice.reset();
  onlyOldPrice.price = dec("7.00");
  CartLine free = line("50.00", "3", "20");
  free.customPrice = Decimal{};  // a typed 0 is a price, not "no price"
  CartLine noPrice = line("0", "4", "20");
  noPrice.productPrice.reset();
  CartLine noQty = line("25.00", "0", "10");
  CartLine overDiscounted = line("10.00", "1", "10");
  overDiscounted.discount = dec("15.00");

  // The other lines: the older price field when productPrice is absent, a present 0 price, no
  // price at all, zero quantity, and a 15.00 discount on 10.00 clamped at 0.
  auto s = compute({custom, onlyOldPrice, free, noPrice, noQty, overDiscounted});
  const char* expectedAmounts[] = {"80.00", "7.00", "0.00", "0.00", "0.00", "0.00"};
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.lines[i].lineAmount, dec(expectedAmounts[i]));
    EXPECT_EQ(s.lines[i].lineTotal, dec(expectedAmounts[i]));
    EXPECT_GE(s.lines[i].descuentoBase, Decimal{});
  }
  EXPECT_EQ(s.lines[0].price, dec("40.00"));
  EXPECT_EQ(s.totals.subtotal, dec("97.00"));  // 80 + 7 + 0 + 0 + 0 + 10
  // afterLineDiscount drops the over-discounted line's 10.00 to 0; opGravadas is 0 because both
  // taxed lines end at 0.
  EXPECT_EQ(s.totals.afterLineDiscount, dec("87.00"));
  EXPECT_EQ(s.totals.total, dec("87.00"));
  EXPECT_EQ(s.totals.opGravadas, Decimal{});
}

TEST(SaleLine, QuantityIsReadAtThreeDecimals) {
  // 1.0004 units are 1.000 and 1.0005 are 1.001: the cart keeps quantities to 3 decimals.
  auto s = compute({line("100.00", "1.0004", "20"), line("100.00", "1.0005", "20")});
  EXPECT_EQ(s.lines[0].lineAmount, dec("100.00"));
  // 1.001 × 100.00 = 100.10.
  EXPECT_EQ(s.lines[1].lineAmount, dec("100.10"));
}

TEST(SaleTotals, MixedAffectationsLandInTheirOwnTotals) {
  // The code 11 line has rate 0, so the company's 18% applies; the code 21 line is untaxed and
  // outside the named totals.
  auto s = compute({
      line("11.80", "2", "10"),              // base 20.00, IGV 3.60
      line("5.00", "3", "20"),               // exonerada 15.00
      line("7.50", "1", "30"),               // inafecta 7.50
      line("100.00", "1", "40"),             // exportación 100.00
      line("10.00", "1", "11", false, "0"),  // company rate: base 10.00, IGV 1.80
      line("2.00", "1", "21"),               // other code: only in the total
  });
  EXPECT_EQ(s.totals.opGravadas, dec("30.00"));
  EXPECT_EQ(s.totals.igv, dec("5.40"));
  EXPECT_EQ(s.totals.opExoneradas, dec("15.00"));
  EXPECT_EQ(s.totals.opInafectas, dec("7.50"));
  EXPECT_EQ(s.totals.opExportacion, dec("100.00"));
  // 23.60 + 15.00 + 7.50 + 100.00 + 11.80 + 2.00 = 159.90; subtotal counts the net code 11 line at
  // its 10.00 price, giving 158.10.
  EXPECT_EQ(s.totals.total, dec("159.90"));
  EXPECT_EQ(s.totals.subtotal, dec("158.10"));
  EXPECT_EQ(s.totals.icbper, Decimal{});
  EXPECT_FALSE(s.lines[5].taxed);
  EXPECT_EQ(s.lines[5].base, dec("2.00"));
}

TEST(GlobalDiscountSpread, ThreeEqualLinesLastTakesTheRest) {
  // Three inclusive 30.00 lines give a gross of 90.00, and the 10.00 off splits into 3.33, 3.33
  // and the 3.34 remainder.
  std::vector<CartLine> lines(3, line("30.00", "1"));
  auto s = compute(lines, amountOff("10.00"));
  EXPECT_EQ(sharesOf(s), (std::vector<std::string>{"3.33", "3.33", "3.34"}));
  EXPECT_EQ(s.totals.discountApplied, dec("10.00"));
  EXPECT_EQ(s.totals.total, dec("80.00"));
  // 26.67 / 1.18 = 22.60, 26.66 / 1.18 = 22.59.
  EXPECT_EQ(s.totals.opGravadas, dec("67.79"));
  EXPECT_EQ(s.totals.igv, dec("12.21"));
  EXPECT_EQ(s.totals.subtotal, dec("90.00"));
}

TEST(GlobalDiscountSpread, SharesAlwaysAddUpToTheDiscount) {
  struct Case {
    const char* label;
    std::vector<const char*> grosses;  // untaxed lines, so gross is the price
    GlobalDiscount discount;
    std::vector<std::string> shares;
    const char* total;
  };
  // First row: 0.05 × 0.10 / 1.00 = 0.005 rounds up to 0.01, and the clamp to what is left stops
  // after five lines; negative and oversized discounts show the cap in computeSale.
  const Case cases[] = {
      {"0.05 over ten lines of 0.10 takes 0.05, not 0.09",
       std::vector<const char*>(10, "0.10"),
       amountOff("0.05"),
       {"0.01", "0.01", "0.01", "0.01", "0.01", "0.00", "0.00", "0.00", "0.00", "0.00"},
       "0.95"},
      {"what the last line cannot take goes to the largest gross",
       {"0.02", "0.02", "1.00", "0.01"},
       amountOff("0.74"),
       {"0.01", "0.01", "0.71", "0.01"},
       "0.31"},
      // 1.01 x 123.45 / 280.19 = 0.4449998...: at 6 decimals it reaches the half cent.
      {"a share just under a half cent rounds down",
       {"123.45", "156.74"},
       amountOff("1.01"),
       {"0.44", "0.57"},
       "279.18"},
      {"percent of the gross total", {"50.00", "20.00"}, percentOff("10"), {"5.00", "2.00"}, "63.00"},
      {"percent above 100 is capped at the gross total",
       {"50.00", "20.00"},
       percentOff("150"),
       {"50.00", "20.00"},
       "0.00"},
      {"amount above the gross total is capped", {"50.00", "20.00"}, amountOff("100.00"), {"50.00", "20.00"}, "0.00"},
      {"a negative discount takes nothing", {"50.00", "20.00"}, amountOff("-5.00"), {"0.00", "0.00"}, "70.00"},
      {"lines without gross take no share",
       {"0.00", "30.00", "0.00"},
       amountOff("5.00"),
       {"0.00", "5.00", "0.00"},
       "25.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<CartLine> lines;
    for (const char* g : c.grosses) lines.push_back(line(g, "1", "20"));
    auto s = compute(lines, c.discount);
    EXPECT_EQ(sharesOf(s), c.shares);
    Decimal sum;
    for (const auto& f : s.lines) sum += f.share;
    // Whatever the case, discountApplied must equal the shares' sum.
    EXPECT_EQ(s.totals.discountApplied, sum);
    EXPECT_EQ(s.totals.total, dec(c.total));
  }
}

TEST(GlobalDiscountSpread, NetLinesTakeTheShareOutOfTheBase) {
  // 100.00 + IGV = 118.00; 11.80 off is 10.00 of base.
  auto s = compute({line("100.00", "1", "10", false)}, amountOff("11.80"));
  const auto& f = s.lines.at(0);
  EXPECT_EQ(f.gross, dec("118.00"));
  EXPECT_EQ(f.share, dec("11.80"));
  EXPECT_EQ(f.base, dec("90.00"));
  EXPECT_EQ(f.igv, dec("16.20"));
  // 90.00 + 16.20 = 106.20, which is gross 118.00 less the 11.80 share.
  EXPECT_EQ(s.totals.total, dec("106.20"));
}

TEST(GlobalDiscountSpread, LineDiscountedToZeroTakesNoShare) {
  // The first line's amount clamps to 0, so it is not a taker and the second takes all 5.00, while
  // subtotal still counts its 10.00.
  CartLine gone = line("10.00", "1", "10");
  gone.discount = dec("15.00");
  auto s = compute({gone, line("20.00", "1", "20")}, amountOff("5.00"));
  EXPECT_EQ(sharesOf(s), (std::vector<std::string>{"0.00", "5.00"}));
  EXPECT_EQ(s.totals.subtotal, dec("30.00"));
  EXPECT_EQ(s.totals.afterLineDiscount, dec("20.00"));
  EXPECT_EQ(s.totals.total, dec("15.00"));
}

TEST(SaleRates, StoredRateReadAsPercent) {
  struct Case {
    const char *stored, *percent;
  };
  // 1.18 and 1.10 are multipliers; 1 and 2 lie outside the open interval and stay as written, as
  // do plain percents.
  const Case cases[] = {{"1.18", "18"}, {"1.10", "10"}, {"18", "18"}, {"10.5", "10.5"},
                        {"0", "0"},     {"1", "1"},     {"2", "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(percentRate(dec(c.stored)), dec(c.percent));
  }
}

TEST(SaleRates, TaxIncludedAndTaxedCodesAsWritten) {
  EXPECT_EQ(taxIncludedFrom("1"), true);
  EXPECT_EQ(taxIncludedFrom("0"), false);
  EXPECT_EQ(taxIncludedFrom(""), std::nullopt);
  EXPECT_EQ(taxIncludedFrom("true"), std::nullopt);
  for (const char* code : {"10", "13", "17"}) EXPECT_TRUE(isTaxedAffectation(code)) << code;
  for (const char* code : {"18", "20", "30", "40", "1", "100", ""}) EXPECT_FALSE(isTaxedAffectation(code)) << code;
}

TEST(CurrencyConversion, ConvertsThroughSoles) {
  // The PEN entry of 2 is ignored: PEN to USD is 37.50 / 3.75 = 10, and 10 / 3.75 = 2.666667 at 6
  // decimals.
  const ExchangeRates rates{{Currency::USD, dec("3.75")}, {Currency::EUR, dec("4.05")}, {Currency::PEN, dec("2")}};
  struct Case {
    const char* amount;
    Currency from, to;
    const char* expected;
  };
  const Case cases[] = {
      {"37.50", Currency::PEN, Currency::USD, "10"},    {"10", Currency::USD, Currency::PEN, "37.50"},
      {"10", Currency::USD, Currency::EUR, "9.259259"},  // 6 decimals, not rounded to cents
      {"10", Currency::PEN, Currency::USD, "2.666667"}, {"12.345678", Currency::PEN, Currency::PEN, "12.345678"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    auto converted = convertAmount(dec(c.amount), c.from, c.to, rates);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(*converted, dec(c.expected));
  }
}

TEST(CurrencyConversion, MissingOrNonPositiveRateIsImpossible) {
  const ExchangeRates noUsd{{Currency::EUR, dec("4.05")}};
  const ExchangeRates zeroUsd{{Currency::USD, Decimal{}}};
  const ExchangeRates negativeUsd{{Currency::USD, dec("-3.75")}};
  // Either side's rate missing, 0 or negative gives nullopt, while equal currencies need no rates
  // at all.
  EXPECT_FALSE(convertAmount(dec("10"), Currency::PEN, Currency::USD, noUsd));
  EXPECT_FALSE(convertAmount(dec("10"), Currency::USD, Currency::PEN, zeroUsd));
  EXPECT_FALSE(convertAmount(dec("10"), Currency::EUR, Currency::USD, negativeUsd));
  EXPECT_EQ(convertAmount(dec("10"), Currency::USD, Currency::USD, {}), dec("10"));
}

TEST(CurrencyConversion, LineConvertsEveryAmountOrNothing) {
  CartLine l = line("37.50", "2");
  l.customPrice = dec("30.00");
  l.cost = dec("15.00");
  l.discount = dec("7.50");

  // Without a USD rate no amount converts.
  EXPECT_FALSE(convertLine(l, Currency::PEN, Currency::USD, {}).has_value());

  // With 3.75 each amount divides by it: 37.50 → 10, 30.00 → 8, 15.00 → 4, 7.50 → 2.
  auto usd = convertLine(l, Currency::PEN, Currency::USD, {{Currency::USD, dec("3.75")}});
  ASSERT_TRUE(usd.has_value());
  EXPECT_EQ(usd->productPrice, dec("10"));
  EXPECT_EQ(usd->customPrice, dec("8"));
  EXPECT_EQ(usd->cost, dec("4"));
  EXPECT_EQ(usd->discount, dec("2"));
  EXPECT_FALSE(usd->price.has_value());
  EXPECT_EQ(usd->quantity, l.quantity);
  EXPECT_EQ(usd->taxRate, l.taxRate);
  EXPECT_EQ(usd->taxIncluded, l.taxIncluded);
}

}  // namespace
}  // namespace qm::sales
