/*
 * Turns a failed service answer into one line a person can read. readableMessage looks at a JSON
 * object's message, then its error, through fromValue, which accepts text, nested objects and
 * lists. A non-JSON or JSON-string body goes through htmlVisibleText, which drops tags and hidden
 * blocks, decodes entities with appendEntity, collapses white space and cuts with cutChars. When
 * none of these yields text, the transport's error is used, then a fixed text.
 */
#include "client/core/service/error_message.hpp"

#include <cctype>

namespace qm::service {

using nlohmann::json;

namespace {

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

bool nonEmptyText(const json& j) {
  return j.is_string() && !trimmed(j.get<std::string>()).empty();
}

std::string dumpSafe(const json& j) {
  try {
    // Replacing invalid UTF-8 instead of throwing lets text from a broken answer still be shown;
    // the catch covers any other exception from dump.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (...) {
    return "Error en la solicitud";
  }
}

std::string fromValue(const json& value) {
  if (nonEmptyText(value)) return trimmed(value.get<std::string>());
  if (value.is_object()) {
    // message is preferred to error; an object with neither as non-empty text is shown as its
    // JSON, e.g. {"campo":"precio"}.
    if (auto m = value.find("message"); m != value.end() && nonEmptyText(*m)) return trimmed(m->get<std::string>());
    if (auto e = value.find("error"); e != value.end() && nonEmptyText(*e)) return trimmed(e->get<std::string>());
    return dumpSafe(value);
  }
  if (value.is_array()) {
    std::string out;
    for (const auto& el : value) {
      if (!out.empty()) out += ", ";
      if (el.is_object()) {
        auto m = el.find("message");
        out += (m != el.end() && m->is_string()) ? m->get<std::string>() : dumpSafe(el);
      } else if (el.is_string()) {
        out += el.get<std::string>();
      } else {
        out += dumpSafe(el);
      }
    }
    return out;
  }
  // Numbers, booleans, null and blank text give empty, so the caller falls through to its next
  // source.
  return {};
}

// Cuts at a character boundary of UTF-8 text.
std::string cutChars(const std::string& s, size_t limit) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only bytes that are not 10xxxxxx continuations start a character; cutting before the
    // (limit+1)-th lead byte keeps a multibyte letter whole.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == limit) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

void appendEntity(std::string& out, std::string_view entity) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"},    {"lt", "<"},     {"gt", ">"},     {"quot", "\""},  {"apos", "'"},   {"nbsp", " "},
      {"aacute", "á"}, {"eacute", "é"}, {"iacute", "í"}, {"oacute", "ó"}, {"uacute", "ú"}, {"ntilde", "ñ"},
      {"Aacute", "Á"}, {"Eacute", "É"}, {"Iacute", "Í"}, {"Oacute", "Ó"}, {"Uacute", "Ú"}, {"Ntilde", "Ñ"}};
  for (const auto& [name, text] : kNamed) {
    if (entity == name) {
      out += text;
      return;
    }
  }
  if (entity.size() > 1 && entity[0] == '#') {
    // Numeric references "#233" and "#xE9" both give 233, which is encoded below as the two bytes
    // 0xC3 0xA9.
    unsigned long cp = entity[1] == 'x' || entity[1] == 'X'
                           ? std::strtoul(std::string(entity.substr(2)).c_str(), nullptr, 16)
                           : std::strtoul(std::string(entity.substr(1)).c_str(), nullptr, 10);
    if (cp > 0 && cp < 0x110000) {
      if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
      } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      }
      return;
    }
  }
  // Unknown names and out-of-range numbers are put back as written, e.g. "&foo;".
  out += "&" + std::string(entity) + ";";
}

bool startsWithTag(std::string_view lower, size_t pos, std::string_view tag) {
  if (lower.compare(pos + 1, tag.size(), tag) != 0) return false;
  size_t after = pos + 1 + tag.size();
  // The tag must end at '>', white space or the end of the text, so "<header>" is not taken for
  // "<head".
  return after >= lower.size() || lower[after] == '>' || std::isspace(static_cast<unsigned char>(lower[after]));
}

}  // namespace

std::string htmlVisibleText(std::string_view html, size_t limit) {
  std::string lower(html);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string text;
  for (size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      // Scripts, styles and the head are not visible: jump to their closing tag.
      for (std::string_view hidden : {"script", "style", "head"}) {
        if (startsWithTag(lower, i, hidden)) {
          auto end = lower.find("</" + std::string(hidden), i);
          // i lands on the closing tag, whose '>' the next step skips; with no closing tag, the
          // rest of the page is dropped.
          i = end == std::string::npos ? html.size() : end;
          break;
        }
      }
      auto close = html.find('>', i);
      i = close == std::string_view::npos ? html.size() : close + 1;
      // Each tag becomes a space, so "<h1>Bad</h1><p>x" reads "Bad x" and not "Badx".
      text.push_back(' ');
    } else if (c == '&') {
      auto semi = html.find(';', i);
      // When the ';' is more than ten characters away, the '&' stays plain text, so a stray
      // ampersand does not swallow the words after it.
      if (semi != std::string_view::npos && semi - i <= 10) {
        appendEntity(text, html.substr(i + 1, semi - i - 1));
        i = semi + 1;
      } else {
        text.push_back(c);
        ++i;
      }
    } else {
      text.push_back(c);
      ++i;
    }
  }
  std::string collapsed;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
    } else {
      // Runs of white space become one space, and leading and trailing space is dropped, since a
      // space is only written before a later visible character.
      if (space && !collapsed.empty()) collapsed.push_back(' ');
      space = false;
      collapsed.push_back(c);
    }
  }
  return cutChars(collapsed, limit);
}

std::string readableMessage(const json& body, std::string_view rawBody, std::string_view transportError) {
  if (body.is_object()) {
    auto it = body.find("message");
    if (it == body.end() || it->is_null()) it = body.find("error");
    if (it != body.end()) {
      auto message = fromValue(*it);
      if (!message.empty()) return message;
    }
  } else if (body.is_string() || !json::accept(rawBody)) {
    // A text: an HTML error page, or plain words. A JSON list or number is data, not a message.
    auto visible = htmlVisibleText(body.is_string() ? body.get<std::string>() : std::string(rawBody));
    if (!visible.empty()) return visible;
  }
  if (!transportError.empty()) return std::string(transportError);
  return "Error desconocido en el servidor";
}

}  // namespace qm::service
