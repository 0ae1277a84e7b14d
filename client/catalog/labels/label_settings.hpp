#pragma once
// The label printing settings: reading and checking what the dialog sends, the printed page's
// size and orientation, and the barcode's size on the sticker. Pure.
#include <expected>
#include <string>
#include <string_view>

#include "client/catalog/labels/barcode_svg.hpp"
#include "client/shared/money.hpp"

namespace qm::catalog {

// What the dialog's form holds, as typed.
struct LabelFields {
  std::string quantity = "1";  // "Cantidad de Etiquetas a Imprimir"
  std::string columns = "1";   // "Formato de Bobina (Columnas)"
  std::string width = "50";    // "Ancho (mm)"
  std::string height = "25";   // "Alto (mm)"
  std::string orientation = "landscape";
  bool showName = true;
  bool showCode = true;
  bool showPrice = true;
};

struct LabelSettings {
  int quantity = 1;         // 1..1000
  int columns = 1;          // 1, 2 or 3
  Decimal width;            // mm, above 0
  Decimal height;           // mm, above 0
  std::string orientation;  // "landscape", "portrait" or "auto"
  bool showName = true;
  bool showCode = true;
  bool showPrice = true;
};

// The first setting that is wrong: its field name and the message the dialog shows.
struct LabelProblem {
  std::string field;  // "cantidad", "columnas", "ancho", "alto", "orientacion"
  std::string message;
};

std::expected<LabelSettings, LabelProblem> readLabelSettings(const LabelFields& fields);

// The printed page: the stickers of one row side by side, (width × columns) by height.
struct LabelPage {
  Decimal width;            // mm
  Decimal height;           // mm
  std::string orientation;  // "landscape" or "portrait": "auto" is landscape when width ≥ height
  // The CSS @page size: the two lengths, the longer first for landscape ("100mm 25mm").
  std::string cssSize() const;
};
LabelPage labelPage(const LabelSettings& settings);

// Bars 30 px high on labels taller than 20 mm, 20 px otherwise; digits when chosen.
BarcodeStyle labelBarcodeStyle(const LabelSettings& settings);

// "50", "50.5": millimetres as CSS and the print address write them.
std::string millimetres(Decimal value);

// The settings as the print page's query ("cantidad=2&columnas=1&ancho=50&..."), every check
// box written as 1 or 0.
std::string labelQuery(const LabelSettings& settings);

}  // namespace qm::catalog
