/*
 * Checks how amountInWords spells amounts in Spanish, rounds the cents and chooses the currency,
 * and how decodeDocument accepts bare or data-URL base64 broken by whitespace and words each
 * failure. Table-driven cases attach the input to each failure message. The decoding cases compare
 * whole byte strings, so any lost or changed byte fails.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "client/printing/amount_words.hpp"
#include "client/printing/base64_document.hpp"
#include "client/shared/base64.hpp"
#include "client/shared/money.hpp"

namespace qm::printing {
namespace {

// value() throws on text that cannot be parsed, so a typo in a case stops the test instead of
// reading as some other amount.
Decimal dec(const char* text) {
  return Decimal::parse(text).value();
}

TEST(AmountInWords, WholeSentenceWithCentsAndCurrency) {
  struct Case {
    const char* amount;
    const char* currency;
    const char* expected;
  };
  const Case cases[] = {
      {"1250.50", "PEN", "SON: MIL DOSCIENTOS CINCUENTA CON 50/100 SOLES"},
      {"21.00", "USD", "SON: VEINTIUN CON 00/100 DÓLARES AMERICANOS"},
      {"0.75", "PEN", "SON: CERO CON 75/100 SOLES"},
      {"0", "PEN", "SON: CERO CON 00/100 SOLES"},
      {"2000000", "PEN", "SON: DOS MILLONES CON 00/100 SOLES"},
      {"1000001", "PEN", "SON: UN MILLÓN UN CON 00/100 SOLES"},
      {"999999999.99", "PEN",
       "SON: NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE "
       "CON 99/100 SOLES"},
      {"1234567.89", "USD",
       "SON: UN MILLÓN DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE CON 89/100 DÓLARES AMERICANOS"},
      // Rounded to cents first, half-up, so the cents never read 100/100.
      {"1.995", "PEN", "SON: DOS CON 00/100 SOLES"},
      {"0.995", "PEN", "SON: UN CON 00/100 SOLES"},
      {"0.994", "PEN", "SON: CERO CON 99/100 SOLES"},
      {"0.005", "PEN", "SON: CERO CON 01/100 SOLES"},
      {"0.004", "PEN", "SON: CERO CON 00/100 SOLES"},
      {"999.999", "PEN", "SON: MIL CON 00/100 SOLES"},
      // A negative amount reads as its absolute value, rounded the same way.
      {"-1250.50", "PEN", "SON: MIL DOSCIENTOS CINCUENTA CON 50/100 SOLES"},
      {"-1.995", "USD", "SON: DOS CON 00/100 DÓLARES AMERICANOS"},
      // Only "USD" is dollars.
      {"5", "", "SON: CINCO CON 00/100 SOLES"},
      {"5", "EUR", "SON: CINCO CON 00/100 SOLES"},
      {"5", "usd", "SON: CINCO CON 00/100 SOLES"},
  };
  // The amount and currency are streamed into the failure message to identify which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(amountInWords(dec(c.amount), c.currency), c.expected) << c.amount << " " << c.currency;
  }
}

TEST(AmountInWords, WholeNumbersAcrossTheWordTables) {
  struct Case {
    const char* amount;
    const char* words;
  };
  // The rows cover the short forms: UN before a noun, VEINTIUN, CIEN alone but CIENTO before more
  // words, MILLÓN in the singular and MILLONES from two on, and the 16 to 29 words written as one
  // word.
  const Case cases[] = {
      {"1", "UN"},
      {"9", "NUEVE"},
      {"10", "DIEZ"},
      {"15", "QUINCE"},
      {"16", "DIECISEIS"},
      {"19", "DIECINUEVE"},
      {"20", "VEINTE"},
      {"21", "VEINTIUN"},
      {"29", "VEINTINUEVE"},
      {"30", "TREINTA"},
      {"31", "TREINTA Y UN"},
      {"99", "NOVENTA Y NUEVE"},
      {"100", "CIEN"},
      {"101", "CIENTO UN"},
      {"116", "CIENTO DIECISEIS"},
      {"200", "DOSCIENTOS"},
      {"500", "QUINIENTOS"},
      {"800", "OCHOCIENTOS"},
      {"880", "OCHOCIENTOS OCHENTA"},
      {"999", "NOVECIENTOS NOVENTA Y NUEVE"},
      {"1000", "MIL"},
      {"1001", "MIL UN"},
      {"1100", "MIL CIEN"},
      {"2000", "DOS MIL"},
      {"21000", "VEINTIUN MIL"},
      {"100000", "CIEN MIL"},
      {"200000", "DOSCIENTOS MIL"},
      {"800800", "OCHOCIENTOS MIL OCHOCIENTOS"},
      {"1000000", "UN MILLÓN"},
      {"1001000", "UN MILLÓN MIL"},
      {"21000021", "VEINTIUN MILLONES VEINTIUN"},
      {"200200200", "DOSCIENTOS MILLONES DOSCIENTOS MIL DOSCIENTOS"},
      {"1000000000", "MIL MILLONES"},
      {"2500000000", "DOS MIL QUINIENTOS MILLONES"},
      {"1000000000000", "UN BILLÓN"},
  };
  // Every row uses PEN and a whole number, so only the words between "SON: " and the cents can
  // differ.
  for (const auto& c : cases) {
    EXPECT_EQ(amountInWords(dec(c.amount), "PEN"), std::string("SON: ") + c.words + " CON 00/100 SOLES") << c.amount;
  }
}

TEST(AmountInWords, ReachesTheTopOfTheDecimalRange) {
  const std::string top =
      "SON: NUEVE BILLONES DOSCIENTOS VEINTITRES MIL TRESCIENTOS SETENTA Y DOS MILLONES TREINTA Y SEIS MIL "
      "OCHOCIENTOS CINCUENTA Y CUATRO CON 77/100 SOLES";
  // Everything from BILLONES down is spelt out, and two decimals are given so that rounding has
  // nothing to change.
  EXPECT_EQ(amountInWords(dec("9223372036854.77"), "PEN"), top);
  // The very limits (saturated on rounding) still read as words of that size.
  for (const auto raw : {INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(amountInWords(Decimal::fromRaw(raw), "PEN").substr(0, 60), top.substr(0, 60)) << raw;
  }
}

// Binary content with NUL and high bytes, as a PDF or zip carries.
std::string documentBytes() {
  // Every byte value from 0 to 255, NUL and the high bytes included, sits between a PDF header and
  // trailer.
  std::string bytes = "%PDF-1.4\n";
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\n%%EOF\n";
  return bytes;
}

// Split into lines of `width` symbols joined by `eol`, the way mail and some services wrap it.
std::string wrapped(const std::string& text, std::size_t width, const std::string& eol) {
  std::string out;
  // For example, "abcde" with width 2 and eol "\n" gives "ab\ncd\ne". No separator is added before
  // the first piece or after the last.
  for (std::size_t i = 0; i < text.size(); i += width) {
    if (i > 0) out += eol;
    out += text.substr(i, width);
  }
  return out;
}

TEST(DecodeDocument, BareAndDataUrlWithLineBreaksGiveTheSameBytes) {
  const std::string bytes = documentBytes();
  const std::string bare = base64Encode(bytes);
  // Each input varies one trait: bare text, a data URL wrapped with LF, CRLF around the header and
  // the lines, leading whitespace with another media type and space-tab separators, and one symbol
  // per line.
  const std::string inputs[] = {
      bare,
      "data:application/pdf;base64," + wrapped(bare, 76, "\n"),
      "data:application/pdf;base64,\r\n" + wrapped(bare, 64, "\r\n") + "\r\n",
      "\n  data:application/zip;base64," + wrapped(bare, 60, " \t ") + "\n",
      wrapped(bare, 1, "\n"),
  };
  for (const auto& input : inputs) {
    const auto decoded = decodeDocument(input);
    // ASSERT stops at the first input that fails, so *decoded is never read from an empty result.
    ASSERT_TRUE(decoded.has_value()) << input.substr(0, 40) << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes) << input.substr(0, 40);
  }
}

TEST(DecodeDocument, ReportsEachFailureWithItsOwnText) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Empty input and whitespace-only input report different texts. Positions count from 0 after
  // whitespace is removed: in "aG9s data:..." the space goes, "data" fills positions 4 to 7 and
  // ':' lands at 8. "JVBERi0" has 7 symbols, not a multiple of 4, so its length is rejected.
  // "Zg==Zg==" has padding in the middle.
  const Case cases[] = {
      {"", "Contenido base64 no proporcionado"},
      {" \r\n\t", "Contenido base64 vacío después de limpieza"},
      {"data:application/pdf;base64,", "Contenido base64 vacío después de limpieza"},
      {"data:application/pdf;base64,\r\n  ", "Contenido base64 vacío después de limpieza"},
      {"JVBE!Rg==", "Error en formato de archivo: carácter no válido en la posición 4"},
      {"JVBERi0", "Error en formato de archivo: longitud no válida"},
      {"Zg==Zg==", "Error en formato de archivo: relleno no válido"},
      // Only a leading header is removed: one without ";base64," or in the middle is content.
      {"data:text/plain,aG9sYQ==", "Error en formato de archivo: carácter no válido en la posición 4"},
      {"aG9s data:application/pdf;base64,YQ==", "Error en formato de archivo: carácter no válido en la posición 8"},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeDocument(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace qm::printing
