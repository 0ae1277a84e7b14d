#pragma once
// CODE-128 barcodes for the product labels, drawn as inline SVG (bars as rectangles). Pure:
// nothing but text in and text out.
#include <expected>
#include <string>
#include <string_view>

namespace qm::catalog {

// What a label's barcode carries: the product's barcode, else its code, else "0000000000".
std::string labelBarcodeData(std::string_view barcode, std::string_view productCode);

struct BarcodeStyle {
  double barWidth = 1.2;  // pixels per module
  int height = 30;        // bar height in pixels
  bool showText = true;   // the data below the bars
  int fontSize = 10;
};

// An <svg> of `data` as CODE-128, or why it cannot be drawn (empty, too long, characters
// outside ISO 8859-1), in words for the user.
std::expected<std::string, std::string> code128Svg(std::string_view data, const BarcodeStyle& style = {});

}  // namespace qm::catalog
