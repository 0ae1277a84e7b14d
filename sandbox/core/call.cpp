#include "sandbox/core/call.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qm::sandbox {

std::optional<std::string> Call::header(std::string_view name) const {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = headers.find(lower);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Call::param(std::string_view name) const {
  auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

namespace {

std::optional<std::int64_t> parseInteger(std::string_view s) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> Call::paramInteger(std::string_view name) const {
  auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  return parseInteger(it->second);
}

std::optional<std::string> Call::text(std::string_view field) const {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Call::text(std::string_view field, std::string_view fallback) const {
  auto value = text(field);
  return value ? *value : std::string(fallback);
}

std::optional<std::int64_t> Call::integer(std::string_view field) const {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (!it->is_string()) return std::nullopt;
  return parseInteger(it->get_ref<const std::string&>());
}

const UploadedFile* Call::file(std::string_view field) const {
  for (const auto& f : files)
    if (f.name == field) return &f;
  return nullptr;
}

}  // namespace qm::sandbox
