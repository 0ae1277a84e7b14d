/*
 * Builds the address that an identity lookup fills in: the trimmed street address, then
 * department, province and district, each folded to upper case without diacritics and joined with
 * " - ". composeAddress also runs the street text through foldPlaceName, so an address that
 * already names its places is compared against the suffix and returned as given. Otherwise the
 * street part has its white space collapsed and one trailing separator dropped before the suffix
 * is appended.
 */
#include "client/shared/address.hpp"

#include <cctype>
#include <vector>

namespace qm {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string foldPlaceName(std::string_view text) {
  // The Latin letters with diacritics that Peruvian place names use (two bytes in UTF-8).
  static const std::pair<std::string_view, char> kFolds[] = {
      {"á", 'A'}, {"é", 'E'}, {"í", 'I'}, {"ó", 'O'}, {"ú", 'U'}, {"ü", 'U'}, {"ñ", 'N'}, {"à", 'A'}, {"è", 'E'},
      {"Á", 'A'}, {"É", 'E'}, {"Í", 'I'}, {"Ó", 'O'}, {"Ú", 'U'}, {"Ü", 'U'}, {"Ñ", 'N'}, {"À", 'A'}, {"È", 'E'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool folded = false;
    for (const auto& [from, to] : kFolds) {
      // substr clamps at the end of the text, so a partial sequence in the last byte simply fails
      // to match. "Ñaña" folds as Ñ->N, a->A, ñ->N, a->A, giving "NANA".
      if (text.substr(i, from.size()) == from) {
        out.push_back(to);
        i += from.size();
        folded = true;
        break;
      }
    }
    if (folded) continue;
    // Every byte not covered by the table goes through std::toupper on its own.
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    ++i;
  }
  return out;
}

std::string composeAddress(std::string_view address, std::string_view department, std::string_view province,
                           std::string_view district) {
  std::string a(trim(address));
  std::string d = foldPlaceName(trim(department));
  std::string p = foldPlaceName(trim(province));
  std::string t = foldPlaceName(trim(district));
  std::string suffix;
  // Empty parts are skipped, so ("", "", "Los Olivos") yields "LOS OLIVOS" with no stray
  // separator.
  for (const std::string* part : {&d, &p, &t}) {
    if (part->empty()) continue;
    if (!suffix.empty()) suffix += " - ";
    suffix += *part;
  }
  // With no place names the trimmed address comes back unfolded.
  if (suffix.empty()) return a;
  // A lone "-" stands for no street address, so only the places are returned.
  if (a.empty() || a == "-") return suffix;
  std::string folded = foldPlaceName(a);
  auto contains = [&](const std::string& s) { return !s.empty() && folded.find(s) != std::string::npos; };
  // The matching is done on the folded address, but the original text is returned. "Av. Grau 1
  // lima - breña" folds to contain "LIMA - BRENA", which is the province and district pair.
  if (contains(suffix) || (!p.empty() && !t.empty() && contains(p + " - " + t)) ||
      (!d.empty() && !t.empty() && contains(d + " - " + t)))
    return a;
  // Collapse runs of white space, drop one trailing separator.
  std::string collapsed;
  bool space = false;
  // Leading blanks vanish because collapsed is still empty. Trailing blanks vanish because a space
  // is written only before a following character.
  for (char c : a) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !collapsed.empty()) collapsed.push_back(' ');
    space = false;
    collapsed.push_back(c);
  }
  // Only the first matching tail is removed. For example, "Jr. Puno 45 ," loses the "," and leaves
  // "Jr. Puno 45 ".
  for (std::string_view tail : {"\xE2\x80\x93", "\xE2\x80\x94", ",", "-", " "}) {  // en dash, em dash
    if (collapsed.size() >= tail.size() && std::string_view(collapsed).substr(collapsed.size() - tail.size()) == tail) {
      collapsed.resize(collapsed.size() - tail.size());
      break;
    }
  }
  // The trim removes the space that was left in front of a dropped separator.
  return std::string(trim(collapsed)) + " " + suffix;
}

}  // namespace qm
