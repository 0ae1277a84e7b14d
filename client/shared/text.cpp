#include "client/shared/text.hpp"

#include <algorithm>
#include <cctype>

namespace qm {

size_t charCount(std::string_view utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::string digitsOnly(std::string_view text, size_t max) {
  std::string out;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c)) && out.size() < max) out.push_back(c);
  return out;
}

}  // namespace qm
