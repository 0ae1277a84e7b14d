/*
 * Checks that normalizeCurrency accepts each listed name in any ASCII case with surrounding blanks
 * and returns the caller's fallback for everything else, and that each symbol and code maps back
 * to its currency.
 */
#include "client/shared/currency.hpp"

#include <gtest/gtest.h>

namespace qm {
namespace {

// For known names the fallback always differs from the expected result, so a case cannot pass by
// falling back.
struct NormalizeCase {
  const char* text;
  Currency fallback;
  Currency expected;
};

TEST(Currency, NormalizesKnownNamesAndFallsBackOtherwise) {
  const auto pen = Currency::PEN;
  const auto usd = Currency::USD;
  const auto eur = Currency::EUR;
  // The unmatched cases use varying fallbacks, so the result has to be the fallback itself.
  // "DÒLAR" carries a different accented letter that upper does not map, and "DÓLARES" shows that
  // extra letters defeat the exact match.
  const NormalizeCase cases[] = {
      {"USD", eur, usd},
      {"usd", eur, usd},
      {" Usd \t", eur, usd},
      {"$", eur, usd},
      {"US$", eur, usd},
      {"us$", eur, usd},
      {"DOLAR", eur, usd},
      {"dolar", eur, usd},
      {"DÓLAR", eur, usd},
      {"dólar", eur, usd},
      {"Dólar", eur, usd},
      {"dÓlar", eur, usd},
      {"PEN", usd, pen},
      {"pen", usd, pen},
      {"S/", usd, pen},
      {"s/", usd, pen},
      {"SOLES", usd, pen},
      {"Soles", usd, pen},
      {"SOL", usd, pen},
      {"sol\n", usd, pen},
      {"EUR", pen, eur},
      {"eur", pen, eur},
      {"€", pen, eur},
      {" € ", pen, eur},
      // Not in the list: the caller's default, whatever it is.
      {"", usd, usd},
      {"   ", eur, eur},
      {"S/.", usd, usd},
      {"DOLARES", pen, pen},
      {"DÓLARES", eur, eur},
      {"US", pen, pen},
      {"U S D", eur, eur},
      {"$$", pen, pen},
      {"DÒLAR", pen, pen},
      {"EURO", usd, usd},
      {"soles.", usd, usd},
      {"x", Currency::PEN, pen},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeCurrency(c.text, c.fallback), c.expected) << '"' << c.text << '"';
  }
  // Without a second argument the fallback defaults to PEN.
  EXPECT_EQ(normalizeCurrency("nada"), Currency::PEN);
}

TEST(Currency, SymbolsAndCodesRoundTrip) {
  struct {
    Currency currency;
    const char* symbol;
    const char* code;
  } const cases[] = {
      {Currency::PEN, "S/", "PEN"},
      {Currency::USD, "$", "USD"},
      {Currency::EUR, "€", "EUR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(currencySymbol(c.currency), c.symbol);
    EXPECT_EQ(currencyCode(c.currency), c.code);
    // Here the PEN fallback proves nothing for PEN itself. The next line's USD fallback covers
    // that case, and the two together cover the other currencies too.
    EXPECT_EQ(normalizeCurrency(currencySymbol(c.currency), Currency::PEN), c.currency);
    EXPECT_EQ(normalizeCurrency(currencyCode(c.currency), Currency::USD), c.currency);
  }
}

}  // namespace
}  // namespace qm
