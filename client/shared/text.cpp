/*
 * Byte-level helpers for UTF-8 text. Counting skips continuation bytes. Case changes touch ASCII
 * letters and the second byte after a 0xC3 lead byte. Search folding maps the accented letters in
 * `kAccents` to plain ASCII. `searchTerms` folds first and then splits on blanks, so every term it
 * returns is already folded.
 */
#include "client/shared/text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace qm {

size_t charCount(std::string_view utf8) {
  // Continuation bytes have the bit pattern 10xxxxxx. Counting every other byte counts code
  // points, so "ñ", which takes two bytes, counts once.
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::string lowerText(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      auto next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);  // not ×
      // The second byte of the pair is skipped whether or not it was changed, so it is never read
      // as a lead byte on its own.
      ++i;
    }
  }
  return out;
}

std::string upperText(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      auto next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0xA0 && next <= 0xBE && next != 0xB7) out[i + 1] = static_cast<char>(next - 0x20);  // not ÷
      ++i;
    }
  }
  return out;
}

std::string digitsOnly(std::string_view text, size_t max) {
  std::string out;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c)) && out.size() < max) out.push_back(c);
  return out;
}

namespace {

constexpr std::array<std::pair<std::string_view, char>, 14> kAccents{{
    {"á", 'a'},
    {"é", 'e'},
    {"í", 'i'},
    {"ó", 'o'},
    {"ú", 'u'},
    {"ü", 'u'},
    {"ñ", 'n'},
    {"Á", 'a'},
    {"É", 'e'},
    {"Í", 'i'},
    {"Ó", 'o'},
    {"Ú", 'u'},
    {"Ü", 'u'},
    {"Ñ", 'n'},
}};

}  // namespace

std::string foldForSearch(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // No ASCII byte starts an entry of `kAccents`, so the table is searched only for bytes from
    // 0x80 upward. A multi-byte character not in the table, such as "€", is copied byte by byte
    // unchanged.
    if (c >= 0x80) {
      auto accent = std::find_if(kAccents.begin(), kAccents.end(),
                                 [&](const auto& pair) { return text.substr(i).starts_with(pair.first); });
      if (accent != kAccents.end()) {
        out.push_back(accent->second);
        // The step is the length of the matched sequence, which moves past the whole accented
        // letter.
        i += accent->first.size();
        continue;
      }
    }
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
    ++i;
  }
  return out;
}

std::vector<std::string> searchTerms(std::string_view text, std::size_t maxTerms) {
  std::vector<std::string> terms;
  auto folded = foldForSearch(text);
  std::size_t at = 0;
  // Worked example: "  Café  NIÑO " folds to "  cafe  nino " and yields ["cafe", "nino"]. The loop
  // stops once `maxTerms` words are taken, and trailing blanks end it through the npos break.
  while (at < folded.size() && terms.size() < maxTerms) {
    auto start = folded.find_first_not_of(" \t\r\n", at);
    if (start == std::string::npos) break;
    auto end = folded.find_first_of(" \t\r\n", start);
    if (end == std::string::npos) end = folded.size();
    terms.push_back(folded.substr(start, end - start));
    at = end;
  }
  return terms;
}

}  // namespace qm
