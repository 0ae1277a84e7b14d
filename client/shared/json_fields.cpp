/*
 * Lenient readers for JSON answers built on nlohmann::json. memberOf returns a shared null for a
 * missing key or a non-object, so the keyed readers can look up nested fields without checks. Each
 * reader accepts several JSON types for one field, such as a number, a numeric string or a
 * boolean. On anything it cannot use it returns an empty string, nullopt or false instead of
 * throwing.
 */
#include "client/shared/json_fields.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "client/shared/text.hpp"

namespace qm {

using nlohmann::json;

const json& memberOf(const json& object, std::string_view key) {
  // The null is static, so the reference returned stays valid after the call.
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// Accepts either a bare array or an object whose "data" member is an array; anything else yields a
// shared empty array.
const json& listOf(const json& answer) {
  static const json kEmpty = json::array();
  if (answer.is_array()) return answer;
  const json& data = memberOf(answer, "data");
  return data.is_array() ? data : kEmpty;
}

std::string textOf(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Unsigned is tested first because nlohmann also reports unsigned numbers as integers, and
  // values above the int64 maximum only fit uint64.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  // fmt's default format gives the shortest text that reads back as the same double, such as
  // "1.5".
  if (value.is_number_float()) return fmt::format("{}", value.get<double>());
  // Booleans come out as "1" and "0", the same texts that flagOf reads as true and false.
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return {};
}

std::string textOf(const json& object, std::string_view key) {
  return textOf(memberOf(object, key));
}

std::string firstText(const json& object, std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (auto text = textOf(object, key); !trimmed(text).empty()) return text;
  return {};
}

std::optional<Decimal> decimalOf(const json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // Values above the int64 maximum give nullopt instead of wrapping to a negative number.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return Decimal::fromUnits(static_cast<std::int64_t>(n));
  }
  if (value.is_number_integer()) return Decimal::fromUnits(value.get<std::int64_t>());
  if (value.is_number_float()) return Decimal::fromDouble(value.get<double>());
  // String values are trimmed before parsing, so " 12.50 " is read the same as "12.50".
  if (value.is_string()) return Decimal::parse(trimmed(value.get<std::string>()));
  return std::nullopt;
}

std::optional<Decimal> decimalOf(const json& object, std::string_view key) {
  return decimalOf(memberOf(object, key));
}

Decimal decimalOrZero(const json& value) {
  return decimalOf(value).value_or(Decimal{});
}

Decimal decimalOrZero(const json& object, std::string_view key) {
  return decimalOf(object, key).value_or(Decimal{});
}

std::optional<long long> integerOf(const json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(n);
  }
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    // 2^63 as a double: every integral double below it fits a long long.
    constexpr double kLimit = 9223372036854775808.0;
    // NaN, infinities, fractional values and anything outside [-2^63, 2^63) give nothing.
    if (!std::isfinite(d) || d != std::floor(d) || d >= kLimit || d < -kLimit) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (!value.is_string()) return std::nullopt;
  auto text = trimmed(value.get<std::string>());
  std::string_view whole = text;
  // A fraction of zeros only is dropped: "12.00" and "12." read as 12, while "12.5" gives nothing.
  if (auto dot = whole.find('.'); dot != std::string_view::npos) {
    if (whole.find_first_not_of('0', dot + 1) != std::string_view::npos) return std::nullopt;
    whole = whole.substr(0, dot);
  }
  long long n = 0;
  auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), n);
  // The whole text must be consumed, so ".0", an empty string, a leading "+" or trailing letters
  // all give nothing.
  if (whole.empty() || error != std::errc{} || end != whole.data() + whole.size()) return std::nullopt;
  return n;
}

std::optional<long long> integerOf(const json& object, std::string_view key) {
  return integerOf(memberOf(object, key));
}

namespace {

std::string lowerTrimmed(const json& text) {
  // The caller must already know the value is a JSON string.
  auto out = trimmed(text.get<std::string>());
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool flagOf(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  // Floating values count as true whenever they are nonzero.
  if (value.is_number()) return value.get<double>() != 0;
  if (!value.is_string()) return false;
  auto text = lowerTrimmed(value);
  // Only "1" and "true", in any case, count as true; any other text is false.
  return text == "1" || text == "true";
}

bool flagOf(const json& object, std::string_view key) {
  return flagOf(memberOf(object, key));
}

// True only for an explicit false, so a missing or null value is not treated as false.
bool saysFalse(const json& value) {
  if (value.is_boolean()) return !value.get<bool>();
  return value.is_string() && lowerTrimmed(value) == "false";
}

}  // namespace qm
