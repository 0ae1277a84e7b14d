#pragma once
// Small text helpers for form input. Lengths count characters, not bytes ("ñ" is one).
#include <string>
#include <string_view>

namespace qm {

size_t charCount(std::string_view utf8);
std::string trimmed(std::string_view text);
// The digits of `text`, at most `max` of them (a RUC field takes 11).
std::string digitsOnly(std::string_view text, size_t max = std::string::npos);

}  // namespace qm
