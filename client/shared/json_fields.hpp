#pragma once
// Reading the service's JSON records, whose members come as text or as numbers for the same
// field ("12" and 12, "1.50" and 1.5). One rule per reader, for every screen.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"

namespace qm {

// The member `key` of `object`; a null value when `object` is no object or lacks the member.
const nlohmann::json& memberOf(const nlohmann::json& object, std::string_view key);

// The list an answer carries: the answer itself when it is an array, else its `data` member
// when that is one; an empty array otherwise.
const nlohmann::json& listOf(const nlohmann::json& answer);

// A value as text: strings as they are; integers as their digits; other numbers in their
// shortest form without a trailing ".0" (12.5 → "12.5", 15.0 → "15"); true/false as "1"/"0";
// null, arrays and objects as "".
std::string textOf(const nlohmann::json& value);
// textOf of the member `key` ("" when there is none).
std::string textOf(const nlohmann::json& object, std::string_view key);
// The first member of `keys` whose text is not blank, as it is; "" when none has one.
std::string firstText(const nlohmann::json& object, std::initializer_list<std::string_view> keys);

// A number, or text holding a decimal number (blanks around it are ignored); nothing for
// empty or unreadable text, null, booleans, arrays and objects.
std::optional<Decimal> decimalOf(const nlohmann::json& value);
std::optional<Decimal> decimalOf(const nlohmann::json& object, std::string_view key);
// decimalOf, with 0 when there is nothing to read.
Decimal decimalOrZero(const nlohmann::json& value);
Decimal decimalOrZero(const nlohmann::json& object, std::string_view key);

// A whole number: a JSON integer, a number with no fraction (15.0), or text of one (digits
// with an optional leading "-" and optionally "." and zeros, blanks around it ignored); nothing
// for anything else ("12.5", "+3", "12abc", "").
std::optional<long long> integerOf(const nlohmann::json& value);
std::optional<long long> integerOf(const nlohmann::json& object, std::string_view key);

// A yes/no flag: true, a number other than 0, or the text "1" or "true" (any case, blanks
// ignored) is yes; everything else, absent included, is no.
bool flagOf(const nlohmann::json& value);
bool flagOf(const nlohmann::json& object, std::string_view key);
// An explicit no, as the service marks a failed lookup: false or the text "false" (any case,
// blanks ignored). Null, absent, 0 and everything else are not.
bool saysFalse(const nlohmann::json& value);

}  // namespace qm
