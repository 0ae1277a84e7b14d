/*
 * Maps the loose texts that name a currency onto Currency, and maps Currency back to a symbol or a
 * code. normalizeCurrency trims ASCII blanks, upper-cases ASCII letters and the UTF-8 "ó", and
 * then needs an exact match in a fixed table. Anything without a match returns the caller's
 * fallback.
 */
#include "client/shared/currency.hpp"

#include <array>
#include <string>
#include <utility>

namespace qm {
namespace {

// Only these six ASCII blanks count, whatever the locale.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII upper case, plus "ó" (C3 B3) -> "Ó" (C3 93) for "dólar".
std::string upper(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c == '\xC3' && i + 1 < out.size() && out[i + 1] == '\xB3') {
      // The pre-increment steps over the second byte so that it is not examined again.
      out[++i] = '\x93';
    }
  }
  return out;
}

// Matching is exact, so "S/." and "DOLARES" fall to the fallback. "€" is compared byte for byte
// because upper leaves its bytes unchanged.
constexpr std::array<std::pair<std::string_view, Currency>, 11> kNames{{
    {"USD", Currency::USD},
    {"$", Currency::USD},
    {"US$", Currency::USD},
    {"DOLAR", Currency::USD},
    {"DÓLAR", Currency::USD},
    {"PEN", Currency::PEN},
    {"S/", Currency::PEN},
    {"SOLES", Currency::PEN},
    {"SOL", Currency::PEN},
    {"EUR", Currency::EUR},
    {"€", Currency::EUR},
}};

}  // namespace

Currency normalizeCurrency(std::string_view text, Currency fallback) {
  std::string key = upper(trim(text));
  for (const auto& [name, currency] : kNames) {
    if (name == key) return currency;
  }
  return fallback;
}

std::string_view currencySymbol(Currency currency) {
  switch (currency) {
    case Currency::PEN:
      return "S/";
    case Currency::USD:
      return "$";
    case Currency::EUR:
      return "€";
  }
  // This return is reached only by a value outside the three enumerators.
  return "S/";
}

std::string_view currencyCode(Currency currency) {
  switch (currency) {
    case Currency::PEN:
      return "PEN";
    case Currency::USD:
      return "USD";
    case Currency::EUR:
      return "EUR";
  }
  return "PEN";
}

}  // namespace qm
