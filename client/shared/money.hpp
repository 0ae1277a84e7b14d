#pragma once
// Exact money arithmetic. Amounts are never rounded on a double: a double only
// enters through fromDouble (its shortest text) and leaves through toDouble.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Fixed-point decimal: an int64 counting millionths, so unit values keep their
// 6 decimals. Products and quotients go through __int128 and are rounded once,
// half-up (away from zero), back to 6 decimals.
//
// Range is about ±9.2e12. Results that would leave it saturate at the limits
// instead of wrapping; no real amount comes near.
class Decimal {
 public:
  static constexpr int kScaleDigits = 6;
  static constexpr std::int64_t kScale = 1'000'000;

  constexpr Decimal() = default;

  // Accepts only "-?digits[.digits]" (no '+', blanks, grouping or exponent).
  // More than 6 decimals are rounded half-up; out of range gives nullopt.
  static std::optional<Decimal> parse(std::string_view text);
  // Reads the shortest text that round-trips the double, so 10.075 is
  // exactly 10.075 and not 10.07499999... NaN, infinities and values out of
  // range give zero.
  static Decimal fromDouble(double value);
  static Decimal fromCents(std::int64_t cents);
  static Decimal fromUnits(std::int64_t units);
  static constexpr Decimal fromRaw(std::int64_t millionths) {
    Decimal d;
    d.raw_ = millionths;
    return d;
  }

  double toDouble() const;
  constexpr std::int64_t raw() const { return raw_; }
  // Whole cents after r2.
  std::int64_t cents() const;
  constexpr bool isZero() const { return raw_ == 0; }

  // Exactly `decimals` digits after '.', no grouping; decimals is clamped to
  // [0, 6] and the value is rounded half-up first ("-0.00" never appears).
  std::string toString(int decimals) const;

  // Half-up, away from zero for negatives (-2.345 -> -2.35); decimals is
  // clamped to [0, 6].
  Decimal round(int decimals) const;
  Decimal abs() const;

  friend constexpr bool operator==(Decimal, Decimal) = default;
  friend constexpr std::strong_ordering operator<=>(Decimal, Decimal) = default;

  friend Decimal operator+(Decimal a, Decimal b);
  friend Decimal operator-(Decimal a, Decimal b);
  friend Decimal operator-(Decimal a);
  // Rounded half-up to 6 decimals.
  friend Decimal operator*(Decimal a, Decimal b);
  // Rounded half-up to 6 decimals. Dividing by zero gives zero: callers that
  // must tell it apart check the divisor first.
  friend Decimal operator/(Decimal a, Decimal b);

  Decimal& operator+=(Decimal o) { return *this = *this + o; }
  Decimal& operator-=(Decimal o) { return *this = *this - o; }
  Decimal& operator*=(Decimal o) { return *this = *this * o; }
  Decimal& operator/=(Decimal o) { return *this = *this / o; }

 private:
  std::int64_t raw_ = 0;
};

// a × b / c rounded once, half-up, to `decimals` (clamped to [0, 6]). r2(a * b / c)
// rounds the product and the quotient at 6 decimals first, and a quotient such as
// 0.4449998 would then reach the half cent and round up. c == 0 gives zero.
Decimal mulDiv(Decimal a, Decimal b, Decimal c, int decimals);

// Money at 2 decimals, unit values at 6, quantities at 3; all half-up.
Decimal r2(Decimal value);
Decimal r3(Decimal value);
Decimal r6(Decimal value);
Decimal r2(double value);
Decimal r3(double value);
Decimal r6(double value);

// "1,234,567.50": two decimals, ',' between thousands, '.' before cents,
// leading '-' for negatives.
std::string formatAmount(Decimal amount);
// Symbol, a blank and formatAmount: "S/ 1,234.50", "S/ -12.30", "$ 0.00".
// An empty symbol gives the amount alone.
std::string formatMoney(Decimal amount, std::string_view symbol = "S/");

}  // namespace qm
