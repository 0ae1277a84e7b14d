#include "sandbox/core/body.hpp"

#include <algorithm>
#include <cctype>

namespace qm::sandbox {

namespace {

void addField(nlohmann::json& fields, const std::string& name, std::string value) {
  auto it = fields.find(name);
  if (it == fields.end()) {
    fields[name] = std::move(value);
  } else if (it->is_array()) {
    it->push_back(std::move(value));
  } else {
    *it = nlohmann::json::array({*it, std::move(value)});
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string mediaType(std::string_view contentType) {
  auto end = contentType.find(';');
  auto type = contentType.substr(0, end);
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.remove_suffix(1);
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front()))) type.remove_prefix(1);
  std::string lower(type);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string urlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

nlohmann::json parseUrlEncoded(std::string_view text) {
  auto fields = nlohmann::json::object();
  size_t start = 0;
  while (start <= text.size()) {
    auto amp = text.find('&', start);
    auto pair = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      auto name = urlDecode(pair.substr(0, eq));
      auto value = eq == std::string_view::npos ? std::string() : urlDecode(pair.substr(eq + 1));
      if (!name.empty()) addField(fields, name, std::move(value));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return fields;
}

void mergeQuery(nlohmann::json& body, const nlohmann::json& query) {
  if (!body.is_object() || !query.is_object()) return;
  for (const auto& [name, value] : query.items())
    if (!body.contains(name)) body[name] = value;
}

std::expected<ParsedBody, std::string> parseBody(std::string_view contentType, std::string_view body,
                                                 std::vector<UploadedFile> parts) {
  ParsedBody parsed;
  auto type = mediaType(contentType);
  if (type == "application/json" || (type.starts_with("application/") && type.ends_with("+json"))) {
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return parsed;
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return std::unexpected("El cuerpo JSON de la solicitud no es válido");
    parsed.fields = std::move(json);
  } else if (type == "application/x-www-form-urlencoded") {
    parsed.fields = parseUrlEncoded(body);
  } else if (type == "multipart/form-data") {
    for (auto& part : parts) {
      if (part.filename.empty()) {
        addField(parsed.fields, part.name, std::move(part.bytes));
      } else {
        parsed.files.push_back(std::move(part));
      }
    }
  }
  return parsed;
}

}  // namespace qm::sandbox
