/*
 * Turns the label dialog's text fields into LabelSettings. It stops at the first bad field, in the
 * order quantity, columns, width, height, orientation, and names that field. From valid settings
 * it derives the printed page, the barcode style and the query string that carries the settings to
 * the print sheet. These helpers only read the settings, so equal settings always give the same
 * page, style and query.
 */
#include "client/catalog/labels/label_settings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "client/shared/text.hpp"

namespace qm::catalog {

namespace {

// At most six digits, so std::stoi cannot overflow. Signs, points and inner spaces are refused;
// trimming is left to the caller.
std::optional<int> wholeNumber(std::string_view text, int max) {
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int v = std::stoi(std::string(text));
  if (v > max) return std::nullopt;
  return v;
}

// Zero and negative values are refused along with any text Decimal::parse cannot read.
std::optional<Decimal> positive(std::string_view text) {
  auto v = Decimal::parse(text);
  if (!v || *v <= Decimal()) return std::nullopt;
  return v;
}

}  // namespace

std::expected<LabelSettings, LabelProblem> readLabelSettings(const LabelFields& fields) {
  LabelSettings s;
  auto quantity = wholeNumber(trimmed(fields.quantity), 1000000);
  // wholeNumber's bound only guards the parse. The real range 1..1000 is checked here, so "0" and
  // "1001" are both refused.
  if (!quantity || *quantity < 1 || *quantity > 1000)
    return std::unexpected(
        LabelProblem{"cantidad", "La cantidad de etiquetas debe ser un número entero entre 1 y 1000"});
  s.quantity = *quantity;
  auto columns = trimmed(fields.columns);
  if (columns != "1" && columns != "2" && columns != "3")
    return std::unexpected(LabelProblem{"columnas", "El formato de bobina debe ser de 1, 2 o 3 columnas"});
  // columns is exactly one digit from 1 to 3 here, so its first character minus '0' is the count.
  s.columns = columns[0] - '0';
  auto width = positive(trimmed(fields.width));
  if (!width) return std::unexpected(LabelProblem{"ancho", "El ancho debe ser un número mayor que 0 (mm)"});
  s.width = *width;
  auto height = positive(trimmed(fields.height));
  if (!height) return std::unexpected(LabelProblem{"alto", "El alto debe ser un número mayor que 0 (mm)"});
  s.height = *height;
  auto orientation = trimmed(fields.orientation);
  if (orientation != "landscape" && orientation != "portrait" && orientation != "auto")
    return std::unexpected(
        LabelProblem{"orientacion", "La orientación debe ser horizontal (landscape), vertical (portrait) o auto"});
  s.orientation = orientation;
  s.showName = fields.showName;
  s.showCode = fields.showCode;
  s.showPrice = fields.showPrice;
  return s;
}

std::string LabelPage::cssSize() const {
  // CSS takes either two lengths or a paper name with an orientation, never both: the chosen
  // orientation is given by which length comes first.
  auto longer = std::max(width, height), shorter = std::min(width, height);
  bool landscape = orientation == "landscape";
  // Example: 50 × 25 mm gives "50mm 25mm" in landscape and "25mm 50mm" in portrait.
  return millimetres(landscape ? longer : shorter) + "mm " + millimetres(landscape ? shorter : longer) + "mm";
}

LabelPage labelPage(const LabelSettings& settings) {
  LabelPage page;
  // Stickers of one row stand side by side: 33.5 mm × 3 columns gives a 100.5 mm page.
  page.width = settings.width * Decimal::fromUnits(settings.columns);
  page.height = settings.height;
  page.orientation = settings.orientation;
  // Equal sides resolve to landscape.
  if (page.orientation == "auto") page.orientation = page.width >= page.height ? "landscape" : "portrait";
  return page;
}

BarcodeStyle labelBarcodeStyle(const LabelSettings& settings) {
  BarcodeStyle style;
  style.barWidth = 1.2;
  // The test is strictly above 20 mm: 20.1 mm gets 30 px bars, while 20 mm gets 20 px.
  style.height = settings.height > Decimal::fromUnits(20) ? 30 : 20;
  style.showText = settings.showCode;
  style.fontSize = 10;
  return style;
}

std::string millimetres(Decimal value) {
  auto text = value.toString(6);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string labelQuery(const LabelSettings& s) {
  // These names are the ones fieldsOf in the labels page reads back. Writing 1 or 0 matches its
  // check-box reader, which takes "1" as on.
  return fmt::format("cantidad={}&columnas={}&ancho={}&alto={}&orientacion={}&nombre={}&codigo={}&precio={}",
                     s.quantity, s.columns, millimetres(s.width), millimetres(s.height), s.orientation,
                     s.showName ? 1 : 0, s.showCode ? 1 : 0, s.showPrice ? 1 : 0);
}

}  // namespace qm::catalog
