#include "sandbox/catalog/catalog_text.hpp"

#include <algorithm>

namespace qm::sandbox::catalog {

namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool validGtin(std::string_view digits) {
  return allDigits(digits) && gtinCheckDigit(digits.substr(0, digits.size() - 1)) == digits.back();
}

}  // namespace

bool isCodeType(std::string_view codeType) {
  return codeType == "EAN13" || codeType == "CODE128" || codeType == "CODE39" || codeType == "UPC" ||
         codeType == "NONE";
}

char gtinCheckDigit(std::string_view body) {
  // Weights 3 and 1 alternate from the digit next to the check digit.
  int sum = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    int digit = body[body.size() - 1 - i] - '0';
    sum += digit * (i % 2 == 0 ? 3 : 1);
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::optional<std::string> barcodeProblem(std::string_view codeType, std::string_view barcode) {
  if (barcode.empty()) return std::nullopt;
  if (barcode.size() > 48) return "El código de barras admite como máximo 48 caracteres";
  if (codeType == "EAN13") {
    if (!allDigits(barcode) || (barcode.size() != 13 && barcode.size() != 8))
      return "El código EAN-13 debe tener 13 dígitos (u 8 en EAN-8)";
    if (!validGtin(barcode)) return "El dígito de control del código EAN no es válido";
    return std::nullopt;
  }
  if (codeType == "UPC") {
    if (!allDigits(barcode) || barcode.size() != 12) return "El código UPC debe tener 12 dígitos";
    if (!validGtin(barcode)) return "El dígito de control del código UPC no es válido";
    return std::nullopt;
  }
  if (codeType == "CODE39") {
    constexpr std::string_view kCode39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    if (barcode.find_first_not_of(kCode39) != std::string_view::npos)
      return "El código CODE-39 solo admite mayúsculas, dígitos, espacio y - . $ / + %";
    return std::nullopt;
  }
  // CODE-128 and the automatic code: printable ASCII.
  if (std::any_of(barcode.begin(), barcode.end(), [](char c) { return c < 0x20 || c > 0x7E; }))
    return "El código de barras solo admite caracteres ASCII imprimibles";
  return std::nullopt;
}

}  // namespace qm::sandbox::catalog
