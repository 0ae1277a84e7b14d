#include "host/plugins/shell_plugin.hpp"

#include <array>

#include <fmt/format.h>

namespace qm::host {
namespace {

bool isWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// ECMAScript's line terminators: LF, CR, U+2028, U+2029.
bool startsWithLineTerminator(std::string_view s) {
  return s.starts_with('\n') || s.starts_with('\r') || s.starts_with("\xE2\x80\xA8") || s.starts_with("\xE2\x80\xA9");
}

std::string trimmed(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(begin, end - begin + 1));
}

}  // namespace

bool isOpenAllowed(std::string_view url) {
  constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://", "https://"};
  for (const auto prefix : kPrefixes) {
    if (!url.starts_with(prefix)) continue;
    // One word character, then at least one more character of any kind. The
    // rest of the address is not looked at: ".+" only needs one.
    const auto rest = url.substr(prefix.size());
    if (rest.size() >= 2 && isWordChar(rest[0]) && !startsWithLineTerminator(rest.substr(1))) {
      return true;
    }
  }
  return false;
}

std::expected<void, std::string> openExternal(std::string_view url, ProcessRunner& runner) {
  if (!isOpenAllowed(url)) return std::unexpected("Dirección no permitida: " + std::string(url));
  const auto result = runner.run("xdg-open", {std::string(url)}, {});
  if (!result) return std::unexpected("No se pudo abrir la dirección: " + result.error());
  if (result->exitCode != 0) {
    auto why = trimmed(result->err);
    if (why.empty()) why = fmt::format("xdg-open terminó con el código {}", result->exitCode);
    return std::unexpected("No se pudo abrir la dirección: " + why);
  }
  return {};
}

}  // namespace qm::host
