#include "client/printing/amount_words.hpp"

#include <array>
#include <cstdint>

namespace qm::printing {
namespace {

constexpr std::array<std::string_view, 10> kUnits = {"",      "UN",   "DOS",   "TRES", "CUATRO",
                                                     "CINCO", "SEIS", "SIETE", "OCHO", "NUEVE"};
constexpr std::array<std::string_view, 6> kTenToFifteen = {"DIEZ", "ONCE", "DOCE", "TRECE", "CATORCE", "QUINCE"};
constexpr std::array<std::string_view, 10> kTens = {"",          "",        "VEINTE",  "TREINTA", "CUARENTA",
                                                    "CINCUENTA", "SESENTA", "SETENTA", "OCHENTA", "NOVENTA"};
constexpr std::array<std::string_view, 10> kHundreds = {
    "",           "CIENTO",      "DOSCIENTOS",  "TRESCIENTOS", "CUATROCIENTOS",
    "QUINIENTOS", "SEISCIENTOS", "SETECIENTOS", "OCHOCIENTOS", "NOVECIENTOS"};

// Appends `word` after a single blank; empty words add nothing, so no double blanks appear.
void addWord(std::string& out, std::string_view word) {
  if (word.empty()) return;
  if (!out.empty()) out += ' ';
  out += word;
}

// 0..99; zero is empty.
void addTens(std::string& out, std::int64_t n) {
  if (n < 10) {
    addWord(out, kUnits[n]);
  } else if (n < 16) {
    addWord(out, kTenToFifteen[n - 10]);
  } else if (n < 20) {
    addWord(out, "DIECI" + std::string(kUnits[n - 10]));
  } else if (n == 20) {
    addWord(out, "VEINTE");
  } else if (n < 30) {
    addWord(out, "VEINTI" + std::string(kUnits[n - 20]));
  } else {
    addWord(out, kTens[n / 10]);
    if (n % 10 != 0) {
      addWord(out, "Y");
      addWord(out, kUnits[n % 10]);
    }
  }
}

// 0..999; zero is empty.
void addHundreds(std::string& out, std::int64_t n) {
  if (n == 100) {
    addWord(out, "CIEN");
    return;
  }
  addWord(out, kHundreds[n / 100]);
  addTens(out, n % 100);
}

// 0..999999; zero is empty.
void addBelowMillion(std::string& out, std::int64_t n) {
  const std::int64_t thousands = n / 1000;
  if (thousands == 1) {
    addWord(out, "MIL");
  } else if (thousands > 1) {
    addHundreds(out, thousands);
    addWord(out, "MIL");
  }
  addHundreds(out, n % 1000);
}

}  // namespace

std::string amountInWords(Decimal amount, std::string_view currencyCode) {
  const std::int64_t totalCents = r2(amount.abs()).cents();
  const std::int64_t whole = totalCents / 100;
  const std::int64_t cents = totalCents % 100;

  std::string words;
  if (whole == 0) {
    words = "CERO";
  } else {
    // Millions are written like any number below a million, so amounts past 999 million
    // read "MIL MILLONES" instead of running off the tables; billions (10^12) cover the
    // rest of the range Decimal holds.
    const std::int64_t billions = whole / 1'000'000'000'000;
    if (billions == 1) {
      addWord(words, "UN BILLÓN");
    } else if (billions > 1) {
      addBelowMillion(words, billions);
      addWord(words, "BILLONES");
    }
    const std::int64_t millions = whole / 1'000'000 % 1'000'000;
    if (millions == 1) {
      addWord(words, "UN MILLÓN");
    } else if (millions > 1) {
      addBelowMillion(words, millions);
      addWord(words, "MILLONES");
    }
    addBelowMillion(words, whole % 1'000'000);
  }

  std::string out = "SON: " + words + " CON ";
  out += static_cast<char>('0' + cents / 10);
  out += static_cast<char>('0' + cents % 10);
  out += "/100 ";
  out += currencyCode == "USD" ? "DÓLARES AMERICANOS" : "SOLES";
  return out;
}

}  // namespace qm::printing
