#include "client/printing/base64_document.hpp"

#include <utility>

#include "client/shared/base64.hpp"

namespace qm::printing {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Drops "data:<type>;base64," when the text opens with it. Blanks before it are skipped so a
// header after a stray line break is still recognised.
std::string_view withoutDataUrlHeader(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  const std::string_view rest = text.substr(start);
  if (!rest.starts_with("data:")) return text;
  constexpr std::string_view kMarker = ";base64,";
  const std::size_t marker = rest.find(kMarker);
  if (marker == std::string_view::npos) return text;
  return rest.substr(marker + kMarker.size());
}

}  // namespace

std::expected<std::string, std::string> decodeDocument(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("Contenido base64 no proporcionado"));

  // Services wrap long base64 at 76 columns and JSON tools may indent it.
  std::string clean;
  const std::string_view payload = withoutDataUrlHeader(text);
  clean.reserve(payload.size());
  for (const char c : payload) {
    if (!isBlank(c)) clean += c;
  }
  if (clean.empty()) return std::unexpected(std::string("Contenido base64 vacío después de limpieza"));

  auto bytes = base64Decode(clean);
  if (!bytes) return std::unexpected("Error en formato de archivo: " + bytes.error());
  return std::move(*bytes);
}

}  // namespace qm::printing
