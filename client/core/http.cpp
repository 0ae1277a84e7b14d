#include "client/core/http.hpp"

#include <algorithm>
#include <cctype>

namespace qm::http {

namespace {
char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::string> firstOf(const Params& params, std::string_view name) {
  auto it = params.find(std::string(name));
  if (it == params.end()) return std::nullopt;
  return it->second;
}
}  // namespace

bool CaseLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

std::optional<std::string> Request::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Request::queryParam(std::string_view name) const {
  return firstOf(query, name);
}

Params Request::form() const {
  auto type = header("Content-Type").value_or("");
  if (type.find("application/x-www-form-urlencoded") == std::string::npos) return {};
  return parseQuery(body);
}

std::optional<std::string> Request::formField(std::string_view name) const {
  return firstOf(form(), name);
}

std::optional<std::string> Request::cookie(std::string_view name) const {
  auto raw = header("Cookie");
  if (!raw) return std::nullopt;
  std::string_view rest = *raw;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    auto part = trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return std::nullopt;
}

bool Request::isSafeMethod() const {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

std::optional<std::string> Response::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

void Response::addVary(std::string_view field) {
  auto current = header("Vary");
  if (!current) {
    setHeader("Vary", std::string(field));
  } else if (current->find(field) == std::string::npos) {
    setHeader("Vary", *current + ", " + std::string(field));
  }
}

void Response::trigger(std::string_view name, nlohmann::json detail, EventTime when) {
  const char* field = when == EventTime::AfterSettle ? "HX-Trigger-After-Settle" : "HX-Trigger";
  auto events = nlohmann::json::parse(header(field).value_or("{}"), nullptr, false);
  if (!events.is_object()) events = nlohmann::json::object();
  events[std::string(name)] = std::move(detail);
  // ASCII only: the browser reads header values as Latin-1.
  setHeader(field, events.dump(-1, ' ', true));
}

Response Response::html(std::string body, int status) {
  Response r;
  r.status = status;
  r.setHeader("Content-Type", "text/html; charset=utf-8");
  r.body = std::move(body);
  return r;
}

Response Response::text(std::string body, int status) {
  Response r;
  r.status = status;
  r.setHeader("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

Response Response::json(std::string body, int status) {
  Response r;
  r.status = status;
  r.setHeader("Content-Type", "application/json; charset=utf-8");
  r.body = std::move(body);
  return r;
}

Response Response::redirect(const Request& req, std::string location) {
  Response r;
  if (req.isHtmx()) {
    // A full page load: the target page brings its own frame.
    r.status = 200;
    r.setHeader("HX-Redirect", location);
  } else {
    r.status = 303;
    r.setHeader("Location", location);
  }
  return r;
}

std::string urlDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else if (c == '%') {
      int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        out.push_back(c);
      } else {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      }
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Params parseQuery(std::string_view text) {
  Params out;
  while (!text.empty()) {
    auto amp = text.find('&');
    auto pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    auto key = urlDecode(pair.substr(0, eq), true);
    auto value = eq == std::string_view::npos ? std::string{} : urlDecode(pair.substr(eq + 1), true);
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace qm::http
