#pragma once
// Small text helpers for form input. Lengths count characters, not bytes ("ñ" is one).
#include <string>
#include <string_view>
#include <vector>

namespace qm {

size_t charCount(std::string_view utf8);
std::string trimmed(std::string_view text);
// Lower and upper case of Spanish text: ASCII letters and the two-byte Latin-1 letters in UTF-8
// (Á, É, Ñ, Ü...); everything else as it is.
std::string lowerText(std::string_view text);
std::string upperText(std::string_view text);
// The digits of `text`, at most `max` of them (a RUC field takes 11).
std::string digitsOnly(std::string_view text, size_t max = std::string::npos);

// The form products and customers are searched by: ASCII letters in lower case, Spanish accented
// vowels and ñ without their marks, everything else as it is ("Café" -> "cafe", "NIÑO" -> "nino").
std::string foldForSearch(std::string_view text);
// The folded words of a search box, at most `maxTerms` of them (blanks separate words).
std::vector<std::string> searchTerms(std::string_view text, std::size_t maxTerms = 6);

}  // namespace qm
