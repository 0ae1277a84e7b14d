/*
 * Turns the address a cashier types into geocoder search text and queries, and turns a geocoder
 * result back into an address line, with no I/O. expandAddressSearch walks the text byte by byte
 * and rewrites number signs and abbreviations only at word starts; collapseBlanks then tidies the
 * blanks. addressSearchQueries builds its queries from that expansion. placeAddress reads the
 * result's address object and falls back to the typed text for the number.
 */
#include "client/sales/payment/delivery_address.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// Bytes of 0x80 and up count as word characters, so the bytes of a multibyte UTF-8 letter keep a
// word whole.
bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;  // accented letters are part of a word
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Runs of space, tab, CR or LF become one space, and leading and trailing blanks are dropped: "  a
// \t b " gives "a b".
std::string collapseBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

constexpr std::string_view kTarapoto = ", Tarapoto, San Martin, Peru";
constexpr std::string_view kRegion = ", San Martin, Peru";

}  // namespace

std::string expandAddressSearch(std::string_view typed) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"jr", "Jirón"}, {"av", "Avenida"}, {"psje", "Pasaje"}, {"car", "Carretera"}, {"urb", "Urbanización"}};
  static constexpr std::string_view kNumberSigns[] = {"N°", "Nº", "N#", "n°", "nº", "n#"};
  std::string out;
  std::size_t i = 0;
  while (i < typed.size()) {
    bool wordStart = i == 0 || !isAlnum(typed[i - 1]);
    bool done = false;
    if (wordStart) {
      for (auto sign : kNumberSigns)
        if (typed.substr(i, sign.size()) == sign) {
          // A sign becomes a blank rather than nothing, so "N°123" cannot glue to the word before
          // it; collapseBlanks later removes doubled blanks.
          out += ' ';
          i += sign.size();
          done = true;
          break;
        }
      for (std::size_t w = 0; !done && w < std::size(kWords); ++w) {
        auto [abbr, full] = kWords[w];
        if (typed.size() - i < abbr.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < abbr.size(); ++k) same = same && lower(typed[i + k]) == abbr[k];
        if (!same) continue;
        std::size_t end = i + abbr.size();
        bool point = end < typed.size() && typed[end] == '.';
        // Without a point, a following letter or digit means a longer word, so "Jravena" and
        // "avenida" stay as typed.
        if (!point && end < typed.size() && isAlnum(typed[end])) continue;  // part of a longer word
        out += full;
        i = end + (point ? 1 : 0);
        // The point is consumed, and a word glued to it gets a blank: "Urb.Las" becomes
        // "Urbanización Las".
        if (point && i < typed.size() && isAlnum(typed[i])) out += ' ';  // "Av.Grau"
        done = true;
      }
    }
    if (!done) out += typed[i++];
  }
  return collapseBlanks(out);
}

std::vector<std::string> addressSearchQueries(std::string_view typed) {
  auto text = expandAddressSearch(typed);
  // The length rule applies to the trimmed text as typed; an expansion that ends up empty also
  // gives no queries.
  if (charCount(trimmed(typed)) < 2 || text.empty()) return {};
  std::vector<std::string> out{text + std::string(kTarapoto)};
  std::string noDigits;
  for (char c : text)
    if (c < '0' || c > '9') noDigits += c;
  // For "Jr. Lima 123" this leaves "Jirón Lima"; for "12 5" nothing remains, so only two queries
  // are made.
  noDigits = collapseBlanks(noDigits);
  if (charCount(noDigits) >= 3) out.push_back(noDigits + std::string(kTarapoto));
  out.push_back(text + std::string(kRegion));
  return out;
}

std::string placeAddress(const json& place, std::string_view typed) {
  const json none = json::object();
  // A missing or non-object address is read as an empty object, so every key lookup below simply
  // finds nothing.
  const json& address =
      place.is_object() && place.contains("address") && place["address"].is_object() ? place["address"] : none;
  std::string road;
  for (const auto* key : {"road", "pedestrian", "suburb"})
    if (road = trimmed(textOf(address, key)); !road.empty()) break;
  if (road.empty()) {
    auto name = textOf(place, "display_name");
    if (name.empty()) name = textOf(place, "name");
    // The name is cut at the first comma; with no comma, find gives npos and the whole name is
    // kept.
    road = trimmed(std::string_view(name).substr(0, name.find(',')));
  }
  auto number = trimmed(textOf(address, "house_number"));
  if (number.empty()) {
    // Takes the first run of ASCII digits typed: "jr lima 123 int 4" gives "123", and text with no
    // digit leaves the number empty.
    auto from = std::find_if(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto to = std::find_if(from, typed.end(), [](char c) { return c < '0' || c > '9'; });
    number = std::string(from, to);
  }
  if (number.empty()) return road;
  return road.empty() ? number : road + " " + number;
}

}  // namespace qm::sales
