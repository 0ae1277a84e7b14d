/*
 * Tests for Decimal and its helpers, checked mostly through text so expected values read as
 * written. The dec helper parses a literal and, when parse rejects it, records a non-fatal failure
 * and returns zero, so one bad literal does not hide the remaining checks. Rounding cases pass
 * both through round and toString and through equality with the parsed expected text, pinning the
 * stored value as well as its printed form. Other groups cover exact sums, sale-line arithmetic,
 * saturation at the int64 limits, what parse accepts and rejects, conversions, and formatting with
 * grouping and a symbol.
 */
#include "client/shared/money.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace qm {
namespace {

Decimal dec(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) ADD_FAILURE() << "could not parse " << text;
  return d.value_or(Decimal{});
}

struct RoundCase {
  const char* text;
  int decimals;
  const char* expected;
};

// The amounts that come out a cent low when rounded on doubles.
TEST(MoneyRound, HalfUpOnTheExactValue) {
  // Includes ties of both signs and a carry across every digit: 9999999999.995 rounds up to
  // 10000000000.00, while -0.004 rounds to zero and prints without a sign.
  const RoundCase cases[] = {
      {"10.075", 2, "10.08"}, {"4.185", 2, "4.19"},   {"1.005", 2, "1.01"},
      {"2.345", 2, "2.35"},   {"-2.345", 2, "-2.35"}, {"-0.005", 2, "-0.01"},
      {"-0.004", 2, "0.00"},  {"0.004", 2, "0.00"},   {"9999999999.995", 2, "10000000000.00"},
      {"2.0005", 3, "2.001"}, {"2.0004", 3, "2.000"}, {"1.2345675", 6, "1.234568"},
      {"2.5", 0, "3"},        {"-2.5", 0, "-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Decimal rounded = dec(c.text).round(c.decimals);
    EXPECT_EQ(rounded.toString(c.decimals), c.expected);
    // Comparing with the parsed expected text proves the raw value itself was rounded, not only
    // its printing.
    EXPECT_EQ(rounded, dec(c.expected));
  }
}

TEST(MoneyRound, DoubleOverloadsReadTheShortestText) {
  EXPECT_EQ(r2(10.075), dec("10.08"));
  EXPECT_EQ(r2(4.185), dec("4.19"));
  EXPECT_EQ(r2(1.005), dec("1.01"));
  EXPECT_EQ(r2(-2.345), dec("-2.35"));
  EXPECT_EQ(r3(2.0005), dec("2.001"));
  // The shortest text of this double has more than six decimals, so r6 relies on parse rounding on
  // the seventh digit.
  EXPECT_EQ(r6(39.8305084745), dec("39.830508"));
  EXPECT_EQ(r2(dec("10.075")), dec("10.08"));
  EXPECT_EQ(r3(dec("0.12345")), dec("0.123"));
  EXPECT_EQ(r6(dec("0.0000005")), dec("0.000001"));
}

TEST(MoneyArithmetic, CashCountAddsUpExactly) {
  EXPECT_EQ(dec("0.1") + dec("0.2"), dec("0.3"));
  // Each double becomes its shortest text first, so 0.1 + 0.2 equals 0.3 here although the doubles
  // themselves do not add up to it.
  EXPECT_EQ(Decimal::fromDouble(0.1) + Decimal::fromDouble(0.2), Decimal::fromDouble(0.3));
  EXPECT_EQ(dec("0.3") - dec("0.1") - dec("0.2"), Decimal{});
}

TEST(MoneyArithmetic, SaleLineFigures) {
  // Price with IGV 47.00 -> unit value at 6 decimals -> 3 units.
  Decimal unit = dec("47") / dec("1.18");
  // The quotient has more than six decimals and is cut to six, half-up.
  EXPECT_EQ(unit, dec("39.830508"));
  Decimal amount = dec("3.000") * unit;
  // 3 × 39.830508 is exactly 119.491524, so this product needs no rounding.
  EXPECT_EQ(amount, dec("119.491524"));
  EXPECT_EQ(r2(amount), dec("119.49"));

  // On doubles 0.5 * 20.15 is 10.07499..., one cent low after rounding.
  EXPECT_EQ(r2(dec("0.500") * dec("20.15")), dec("10.08"));
  EXPECT_EQ(r2(Decimal::fromDouble(0.5) * Decimal::fromDouble(20.15)), dec("10.08"));
}

TEST(MoneyArithmetic, ProductsAndQuotientsRoundHalfUpAtSixDecimals) {
  // The raw product exceeds int64 before it is scaled back.
  EXPECT_EQ(dec("123456.789") * dec("98765.4321"), dec("12193263111.263527"));
  EXPECT_EQ(dec("1000000") * dec("1000000"), dec("1000000000000"));
  // A half millionth rounds away from zero: -0.0000005 becomes -0.000001, while 0.0000004 becomes
  // 0.
  EXPECT_EQ(dec("-0.5") * dec("0.000001"), dec("-0.000001"));
  EXPECT_EQ(dec("0.4") * dec("0.000001"), Decimal{});
  EXPECT_EQ(dec("10") / dec("3"), dec("3.333333"));
  EXPECT_EQ(dec("2") / dec("3"), dec("0.666667"));
  EXPECT_EQ(dec("-2") / dec("3"), dec("-0.666667"));
  EXPECT_EQ(dec("2") / dec("-3"), dec("-0.666667"));
  EXPECT_EQ(dec("-2") / dec("-3"), dec("0.666667"));
}

TEST(MoneyArithmetic, DivisionByZeroGivesZero) {
  EXPECT_EQ(dec("5") / Decimal{}, Decimal{});
  EXPECT_EQ(dec("-5") / dec("0.000"), Decimal{});
}

TEST(MoneyArithmetic, OverflowSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Adding one millionth to the largest raw value sticks at the limit rather than wrapping to a
  // negative.
  EXPECT_EQ((Decimal::fromRaw(kMax) + dec("0.000001")).raw(), kMax);
  EXPECT_EQ((Decimal::fromRaw(kMin) - dec("0.000001")).raw(), kMin);
  // The int64 minimum has no positive counterpart, so negating it saturates at the maximum.
  EXPECT_EQ((-Decimal::fromRaw(kMin)).raw(), kMax);
  EXPECT_EQ((dec("9000000000000") * dec("2")).raw(), kMax);
  // Dividing by 0.5 doubles the amount past about -9.2e12, so it clamps at the minimum.
  EXPECT_EQ((dec("-9000000000000") / dec("0.5")).raw(), kMin);
  EXPECT_EQ(Decimal::fromUnits(kMax).raw(), kMax);
}

TEST(MoneyArithmetic, OrderingSignAndCompoundOperators) {
  EXPECT_LT(dec("-1"), dec("-0.999999"));
  EXPECT_LT(dec("0.01"), dec("0.1"));
  EXPECT_GT(dec("100"), dec("99.999999"));
  EXPECT_EQ(dec("-2.5").abs(), dec("2.5"));
  EXPECT_EQ(dec("2.5").abs(), dec("2.5"));
  EXPECT_EQ(-dec("2.5"), dec("-2.5"));

  Decimal total;
  total += dec("10.5");
  total -= dec("0.5");
  total *= dec("1.18");
  total /= dec("2");
  // Each step rounds at six decimals: (10.5 - 0.5) × 1.18 = 11.8, then / 2 = 5.9.
  EXPECT_EQ(total, dec("5.9"));
}

struct ParseCase {
  const char* text;
  std::int64_t raw;
};

TEST(MoneyParse, AcceptsPlainDecimals) {
  // The seventh decimal alone decides rounding: 1.0000005 rounds up, 1.00000049999 does not, and
  // 0.99999999 carries into the units; the last case is exactly the int64 maximum.
  const ParseCase cases[] = {
      {"10.075", 10'075'000},
      {"-3", -3'000'000},
      {"0", 0},
      {"-0", 0},
      {"007.50", 7'500'000},
      {"0.000001", 1},
      {"1.0000005", 1'000'001},
      {"1.00000049999", 1'000'000},
      {"-1.0000005", -1'000'001},
      {"0.99999999", 1'000'000},
      {"9223372036854.775807", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = Decimal::parse(c.text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->raw(), c.raw);
  }
}

TEST(MoneyParse, RejectsAnythingElse) {
  // Everything outside the plain form fails, including blanks, '+', exponents, a full-width digit
  // and one millionth past the int64 maximum.
  const char* cases[] = {
      "",
      "-",
      ".5",
      "5.",
      "1,234.50",
      "+3",
      " 1",
      "1 ",
      "1e3",
      "abc",
      "1.2.3",
      "--1",
      "1-",
      "0x10",
      "１",
      "9223372036854.775808",
      "99999999999999999999999999999999",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(Decimal::parse(text).has_value()) << text;
  }
}

TEST(MoneyConvert, FromAndToOtherForms) {
  EXPECT_EQ(Decimal::fromDouble(10.075).raw(), 10'075'000);
  // -0.0 is written as "-0", which parses to raw zero and so equals the default.
  EXPECT_EQ(Decimal::fromDouble(-0.0), Decimal{});
  // 5e-7 is written as 0.0000005 and rounds up to one millionth; 4e-7 rounds down to zero.
  EXPECT_EQ(Decimal::fromDouble(5e-7), dec("0.000001"));
  EXPECT_EQ(Decimal::fromDouble(4e-7), Decimal{});
  EXPECT_EQ(Decimal::fromDouble(1e12), dec("1000000000000"));
  EXPECT_EQ(Decimal::fromDouble(std::nan("")), Decimal{});
  EXPECT_EQ(Decimal::fromDouble(std::numeric_limits<double>::infinity()), Decimal{});
  // 1e300 is finite, but its text fails parse's range check, giving zero.
  EXPECT_EQ(Decimal::fromDouble(1e300), Decimal{});

  EXPECT_EQ(Decimal::fromCents(1234), dec("12.34"));
  EXPECT_EQ(Decimal::fromCents(-5), dec("-0.05"));
  EXPECT_EQ(Decimal::fromUnits(-3), dec("-3"));

  EXPECT_EQ(dec("10.075").cents(), 1008);
  // Cents round half away from zero: -2.345 becomes -2.35, so -235.
  EXPECT_EQ(dec("-2.345").cents(), -235);
  EXPECT_EQ(dec("0.004").cents(), 0);

  EXPECT_DOUBLE_EQ(dec("10.075").toDouble(), 10.075);
  EXPECT_DOUBLE_EQ(dec("-0.000001").toDouble(), -1e-6);
}

TEST(MoneyFormat, ToStringHasFixedDecimalsAndNoGrouping) {
  // Decimals are clamped to [0, 6]: 9 prints six places, and -1 prints none after rounding 1.5 to
  // 2.
  const RoundCase cases[] = {
      {"10.075", 2, "10.08"}, {"10.075", 3, "10.075"}, {"10.075", 6, "10.075000"},  {"1234567.5", 2, "1234567.50"},
      {"-0.001", 2, "0.00"},  {"-7", 2, "-7.00"},      {"0.000001", 9, "0.000001"}, {"1.5", -1, "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec(c.text).toString(c.decimals), c.expected) << c.text << " @" << c.decimals;
  }
}

struct MoneyCase {
  const char* amount;
  const char* symbol;
  const char* expected;
};

TEST(MoneyFormat, SymbolBlankAndPeruvianGrouping) {
  // The symbol and a blank come before the signed amount; an amount that rounds to 0.00 loses its
  // minus sign, and 999.995 carries into a new thousands group.
  const MoneyCase cases[] = {
      {"1234567.5", "S/", "S/ 1,234,567.50"},
      {"-12.3", "S/", "S/ -12.30"},
      {"0", "$", "$ 0.00"},
      {"-0.004", "S/", "S/ 0.00"},
      {"999.995", "S/", "S/ 1,000.00"},
      {"100", "€", "€ 100.00"},
      {"123456", "S/", "S/ 123,456.00"},
      {"-1234.5", "$", "$ -1,234.50"},
      {"1000000", "S/", "S/ 1,000,000.00"},
      {"12345678901.234", "S/", "S/ 12,345,678,901.23"},
      {"0.5", "", "0.50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatMoney(dec(c.amount), c.symbol), c.expected) << c.amount;
  }
  // Without a symbol argument the default "S/" is used.
  EXPECT_EQ(formatMoney(dec("1234.5")), "S/ 1,234.50");
}

TEST(MoneyFormat, AmountWithoutSymbol) {
  EXPECT_EQ(formatAmount(dec("1234.5")), "1,234.50");
  EXPECT_EQ(formatAmount(dec("999.99")), "999.99");
  EXPECT_EQ(formatAmount(dec("-100000")), "-100,000.00");
  EXPECT_EQ(formatAmount(dec("10.075")), "10.08");
}

}  // namespace
}  // namespace qm
