/*
 * Draws text as a CODE-128 barcode in SVG with the zint library. code128Svg checks the data and
 * the style, has zint encode the data and lay the bars out as vector rectangles, then rescales
 * each rectangle from zint's units into modules of style.barWidth pixels, shifted right by a quiet
 * zone. An optional text line under the bars adds fontSize + 4 pixels to the height.
 * labelBarcodeData picks what to encode, and escaped and num shape the data and the numbers for
 * the SVG.
 */
#include "client/catalog/labels/barcode_svg.hpp"

#include <fmt/format.h>
#include <zint.h>

#include <memory>

#include "client/shared/text.hpp"

namespace qm::catalog {

namespace {

// Returns the symbol to ZBarcode_Delete when the unique_ptr goes out of scope, so each early
// return in code128Svg frees it.
struct SymbolDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// Blank modules left and right of the bars, so a scanner finds where the code starts.
constexpr double kQuietModules = 10;
// CODE-128 holds at most this many characters in one symbol (the library's own limit).
constexpr std::size_t kMaxData = 160;

// Replaces the five characters that HTML and SVG read as markup, so data such as "<a&" reaches
// aria-label and the text line as literal text.
std::string escaped(std::string_view text) {
  std::string out;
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

// "12.4", "3", "0.65": short numbers keep the SVG small.
std::string num(double v) {
  // Two decimals, then trailing zeros and a bare point are cut: 12.40 gives "12.4" and 3.00 gives
  // "3". A tiny negative that rounds to "-0.00" ends as "0".
  auto text = fmt::format("{:.2f}", v);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

}  // namespace

// Both values are trimmed, so whitespace-only input falls through: ("  ", " P0001 ") gives
// "P0001".
std::string labelBarcodeData(std::string_view barcode, std::string_view productCode) {
  if (auto b = trimmed(barcode); !b.empty()) return b;
  if (auto c = trimmed(productCode); !c.empty()) return c;
  return "0000000000";
}

std::expected<std::string, std::string> code128Svg(std::string_view data, const BarcodeStyle& style) {
  if (data.empty()) return std::unexpected(std::string("No hay datos para el código de barras"));
  if (data.size() > kMaxData)
    return std::unexpected(fmt::format("El código de barras admite hasta {} caracteres", kMaxData));
  // Writing !(barWidth > 0) also refuses NaN, which a plain <= 0 test would let through.
  if (!(style.barWidth > 0) || style.height <= 0 || style.fontSize <= 0)
    return std::unexpected(std::string("Medidas del código de barras no válidas"));

  Symbol symbol(ZBarcode_Create());
  if (!symbol) return std::unexpected(std::string("No se pudo generar el código de barras"));
  symbol->symbology = BARCODE_CODE128;
  symbol->input_mode = UNICODE_MODE;  // UTF-8 in; what ISO 8859-1 cannot hold is refused
  symbol->show_hrt = 0;               // the digits are drawn below as our own text
  int encoded =
      ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  // Only results at or above ZINT_ERROR refuse the data, so zint warnings pass. A symbol with no
  // modules is refused as well.
  if (encoded >= ZINT_ERROR || symbol->width <= 0)
    return std::unexpected(
        std::string("El código no se puede imprimir como CODE-128: solo admite letras, números y "
                    "símbolos latinos"));
  if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector)
    return std::unexpected(std::string("No se pudo generar el código de barras"));

  // The library draws in its own units; one module is the symbol's width over its modules.
  double unit = static_cast<double>(symbol->vector->width) / symbol->width;
  // unit is zint's width per module. A rectangle's x or width divided by unit gives modules, and
  // modules times barWidth gives pixels.
  if (!(unit > 0)) return std::unexpected(std::string("No se pudo generar el código de barras"));
  double quiet = kQuietModules * style.barWidth;
  // Example: 67 modules at 1.2 px with 10-module quiet zones give 67 × 1.2 + 2 × 12 = 104.4 px.
  double width = symbol->width * style.barWidth + 2 * quiet;
  double textHeight = style.showText ? style.fontSize + 4 : 0;
  double height = style.height + textHeight;

  std::string svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"label-barcode\" width=\"{0}\" height=\"{1}\" "
      "viewBox=\"0 0 {0} {1}\" role=\"img\" aria-label=\"{2}\"><rect width=\"{0}\" height=\"{1}\" fill=\"#fff\"/>",
      num(width), num(height), escaped(data));
  // zint hands back its bars as a linked list of rectangles. Each one becomes a black rect of the
  // full bar height, shifted right by the left quiet zone.
  for (const auto* r = symbol->vector->rectangles; r; r = r->next) {
    svg += fmt::format("<rect x=\"{}\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"#000\"/>",
                       num(quiet + r->x / unit * style.barWidth), num(r->width / unit * style.barWidth), style.height);
  }
  if (style.showText) {
    // The baseline sits fontSize + 1 below the bars, inside the fontSize + 4 added to the height.
    // With the defaults that is y = 41 in a 44 px image.
    svg += fmt::format(
        "<text x=\"{}\" y=\"{}\" font-size=\"{}\" font-family=\"monospace\" text-anchor=\"middle\" "
        "fill=\"#000\">{}</text>",
        num(width / 2), num(style.height + style.fontSize + 1), style.fontSize, escaped(data));
  }
  svg += "</svg>";
  return svg;
}

}  // namespace qm::catalog
