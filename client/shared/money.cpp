/*
 * Implements Decimal, a fixed-point amount held as int64 millionths, together with the rounding
 * and formatting helpers built on it. Every result that could leave int64 is computed in a 128-bit
 * Wide first and passed through saturate, which clamps to the int64 limits instead of wrapping.
 * Products and quotients are rounded once by divRound, half away from zero; round, cents, toString
 * and mulDiv all reuse that step with a power of ten. Doubles enter only through fromDouble, which
 * writes them as fixed text and reuses parse.
 */
#include "client/shared/money.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace qm {
namespace {

__extension__ typedef __int128 Wide;  // exact intermediate products

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Called here with 0 to kScaleDigits only, so 10^6 is the largest result.
constexpr std::int64_t pow10(int n) {
  std::int64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

Decimal saturate(Wide v) {
  if (v > kMax) return Decimal::fromRaw(kMax);
  if (v < kMin) return Decimal::fromRaw(kMin);
  return Decimal::fromRaw(static_cast<std::int64_t>(v));
}

// num / den rounded half-up, ties away from zero. den != 0.
Wide divRound(Wide num, Wide den) {
  // Division truncates toward zero, so q is the magnitude rounded down and r takes num's sign;
  // e.g. -7 / 2 gives q = -3, r = -1, and 2·1 >= 2 moves q to -4.
  Wide q = num / den;
  Wide r = num % den;
  Wide absR = r < 0 ? -r : r;
  Wide absDen = den < 0 ? -den : den;
  if (2 * absR >= absDen) q += ((num < 0) != (den < 0)) ? -1 : 1;
  return q;
}

int clampDecimals(int decimals) {
  return std::clamp(decimals, 0, Decimal::kScaleDigits);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  // Only a leading '-' is taken; '+' reaches the digit loop and fails there.
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }

  // Stops growing once past the range, so very long digit runs cannot overflow.
  constexpr Wide kLimitUnits = static_cast<Wide>(kMax / kScale) + 2;
  Wide units = 0;
  std::size_t intStart = i;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    units = units * 10 + (text[i] - '0');
    if (units > kLimitUnits) return std::nullopt;
  }
  // No digit before the point (".5", "-") is rejected.
  if (i == intStart) return std::nullopt;

  Wide fraction = 0;
  int fractionDigits = 0;
  bool roundUp = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::size_t fracStart = i;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      // Digits past the sixth are still walked over, so the end-of-text check below accepts long
      // fractions.
      if (fractionDigits < kScaleDigits) {
        fraction = fraction * 10 + (text[i] - '0');
        ++fractionDigits;
      } else if (i - fracStart == static_cast<std::size_t>(kScaleDigits)) {
        // Half-up on the exact text: only the first dropped digit matters.
        roundUp = text[i] >= '5';
      }
    }
    // A point with no digits after it ("5.") is rejected.
    if (i == fracStart) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  // Pads the fraction to six digits: "7.5" has fraction 5, which becomes 500000.
  for (int k = fractionDigits; k < kScaleDigits; ++k) fraction *= 10;
  // The round-up can carry into the units: "0.99999999" gives 999999 + 1 = 1000000, which is 1.0.
  Wide raw = units * kScale + fraction + (roundUp ? 1 : 0);
  // The magnitude is checked before the sign is applied, so negatives share the positive limit.
  if (raw > kMax) return std::nullopt;
  return fromRaw(static_cast<std::int64_t>(negative ? -raw : raw));
}

Decimal Decimal::fromDouble(double value) {
  if (!std::isfinite(value)) return {};
  // Shortest round-trip text in fixed notation; the longest (subnormals,
  // 1e308) stays well under this size.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc{}) return {};
  // Text beyond the range fails parse and becomes zero, as with 1e300.
  return parse(std::string_view(buf, static_cast<std::size_t>(end - buf))).value_or(Decimal{});
}

Decimal Decimal::fromCents(std::int64_t cents) {
  // kScale / 100 is 10000 millionths per cent: 1234 cents give raw 12340000, which is 12.34.
  return saturate(static_cast<Wide>(cents) * (kScale / 100));
}

Decimal Decimal::fromUnits(std::int64_t units) {
  return saturate(static_cast<Wide>(units) * kScale);
}

double Decimal::toDouble() const {
  return static_cast<double>(raw_) / static_cast<double>(kScale);
}

std::int64_t Decimal::cents() const {
  // Rounding to two decimals first makes the division exact: 10.075 becomes 10.08, so 1008 cents.
  return round(2).raw_ / (kScale / 100);
}

Decimal Decimal::round(int decimals) const {
  int d = clampDecimals(decimals);
  if (d == kScaleDigits) return *this;
  // step is the raw size of one unit in the last kept place; for 2 decimals it is 10^4, so raw
  // 10075000 / 10000 = 1007.5 rounds to 1008, giving 10080000.
  std::int64_t step = pow10(kScaleDigits - d);
  return saturate(divRound(raw_, step) * step);
}

Decimal Decimal::abs() const {
  return raw_ < 0 ? -*this : *this;
}

std::string Decimal::toString(int decimals) const {
  int d = clampDecimals(decimals);
  // The sign is read from the rounded value, so -0.001 at two decimals becomes 0 and prints
  // "0.00".
  Wide r = round(d).raw_;
  bool negative = r < 0;
  Wide magnitude = negative ? -r : r;
  auto units = static_cast<std::uint64_t>(magnitude / kScale);
  // Drops the places that round already zeroed; "{:0{}}" pads to d digits so 7.05 shows ".05".
  auto fraction = static_cast<std::uint64_t>((magnitude % kScale) / pow10(kScaleDigits - d));
  if (d == 0) return fmt::format("{}{}", negative ? "-" : "", units);
  return fmt::format("{}{}.{:0{}}", negative ? "-" : "", units, fraction, d);
}

Decimal operator+(Decimal a, Decimal b) {
  return saturate(static_cast<Wide>(a.raw_) + b.raw_);
}

Decimal operator-(Decimal a, Decimal b) {
  return saturate(static_cast<Wide>(a.raw_) - b.raw_);
}

Decimal operator-(Decimal a) {
  return saturate(-static_cast<Wide>(a.raw_));
}

Decimal operator*(Decimal a, Decimal b) {
  // Two raw values multiply to twelve decimals; dividing by kScale brings them back to six with a
  // single rounding.
  return saturate(divRound(static_cast<Wide>(a.raw_) * b.raw_, Decimal::kScale));
}

Decimal operator/(Decimal a, Decimal b) {
  if (b.raw_ == 0) return {};
  // Scaling the dividend by kScale keeps six decimals in the quotient: 2/3 is 2000000·10^6 /
  // 3000000 = 666666.67, rounded to 666667.
  return saturate(divRound(static_cast<Wide>(a.raw_) * Decimal::kScale, b.raw_));
}

Decimal mulDiv(Decimal a, Decimal b, Decimal c, int decimals) {
  if (c.raw() == 0) return {};
  // a·b/c in millionths is A·B/C on the raw values; A·B stays below 2^127.
  Wide step = pow10(Decimal::kScaleDigits - clampDecimals(decimals));
  // Dividing by c·step divides by c and drops to the kept decimals in one rounding; multiplying
  // back by step restores millionths.
  return saturate(divRound(static_cast<Wide>(a.raw()) * b.raw(), static_cast<Wide>(c.raw()) * step) * step);
}

Decimal r2(Decimal value) {
  return value.round(2);
}
Decimal r3(Decimal value) {
  return value.round(3);
}
Decimal r6(Decimal value) {
  return value.round(6);
}
Decimal r2(double value) {
  return r2(Decimal::fromDouble(value));
}
Decimal r3(double value) {
  return r3(Decimal::fromDouble(value));
}
Decimal r6(double value) {
  return r6(Decimal::fromDouble(value));
}

std::string formatAmount(Decimal amount) {
  std::string plain = amount.toString(2);
  // toString(2) always writes a '.', so dot is always found.
  std::size_t start = plain[0] == '-' ? 1 : 0;
  std::size_t dot = plain.find('.');
  std::string out(plain, 0, start);
  for (std::size_t i = start; i < dot; ++i) {
    // A comma goes before each digit whose distance to the point is a multiple of three: in
    // "1234567", before the 2 and the 5.
    if (i > start && (dot - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  // Appends from the point on, such as ".50".
  out.append(plain, dot);
  return out;
}

std::string formatMoney(Decimal amount, std::string_view symbol) {
  if (symbol.empty()) return formatAmount(amount);
  return fmt::format("{} {}", symbol, formatAmount(amount));
}

}  // namespace qm
