// The workbook is read back by a real reader (openpyxl), not by our own writer's idea of it.
#include "client/catalog/movements/movements_xlsx.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace qm::catalog {

using nlohmann::json;

namespace {

// Parses fixture amounts; value() throws on text that does not parse, so a malformed literal stops
// the test.
Decimal dec(const char* text) {
  return Decimal::parse(text).value();
}

// Run by readBack. It prints one JSON object with the sheet names, every row's cell values and the
// widths of columns A to L; default=str writes any value JSON cannot hold as text.
constexpr const char* kReadBack = R"py(
import json, sys
import openpyxl
from openpyxl.utils import get_column_letter
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
print(json.dumps({
    "sheets": book.sheetnames,
    "rows": [list(r) for r in sheet.iter_rows(values_only=True)],
    "widths": [sheet.column_dimensions[get_column_letter(i)].width for i in range(1, 13)],
}, default=str))
)py";

// The system Python carries openpyxl (the set-up script installs python3-openpyxl).
std::string python() {
  // Prefers the system interpreter and otherwise looks up python3 on the PATH.
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

json readBack(const std::string& bytes) {
  // The directory is named after the process id, so test processes running side by side do not
  // share files; it is removed before the output is parsed.
  auto dir = std::filesystem::temp_directory_path() / ("qm-xlsx-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto book = dir / "libro.xlsx";
  auto script = dir / "leer.py";
  std::ofstream(book, std::ios::binary) << bytes;
  std::ofstream(script) << kReadBack;
  std::string out;
  // Standard error is joined to the output so that a Python traceback shows up in the failure
  // message below.
  if (FILE* pipe = ::popen((python() + " '" + script.string() + "' '" + book.string() + "' 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  // Parsed without exceptions: output that does not parse yields an empty object, and the callers'
  // contains("rows") assertions then stop the test.
  auto parsed = json::parse(out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << "openpyxl did not read the workbook: " << out;
  return parsed.is_discarded() ? json::object() : parsed;
}

// A movement of the given type, quantity and total at a fixed instant and price 9.50, with the
// subtotal equal to the total.
Movement movement(const char* tipo, const char* quantity, const char* total) {
  Movement m;
  m.fecha = "2025-01-15T16:05:00Z";
  m.tipo = tipo;
  m.kind = movementKindOf(tipo);
  m.quantity = dec(quantity);
  m.price = dec("9.50");
  m.subtotal = dec(total);
  m.total = dec(total);
  return m;
}

}  // namespace

TEST(MovementsWorkbook, OneSheetWithTitleRowsHeaderWidthsAndTheShownRows) {
  MovementsSheet sheet;
  sheet.product.name = "Café 1/2 kg";
  sheet.product.code = "P0009";
  sheet.product.unit = "NIU";
  sheet.summary.currentStock = dec("59.5");
  sheet.summary.soldQty = dec("1.5");
  sheet.summary.soldAmount = dec("1234.5");
  sheet.summary.purchasedQty = dec("12");
  sheet.summary.purchasedAmount = dec("84.6");
  sheet.reportDate = "15/01/2025 11:05";
  auto sale = movement("VENTA", "1.5", "14.25");
  sale.tipoDoc = "BOLETA";
  sale.comprobante = "B001-00000031";
  sale.entidad = "María Elena Quispe Huamán";
  sale.entidadDoc = "45781236";
  sale.locationName = "Sede Principal";
  auto purchase = movement("COMPRA", "12", "84.60");
  purchase.estado = "ANULADO";
  sheet.movements = {sale, purchase};

  auto bytes = movementsWorkbook(sheet);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->substr(0, 2), "PK");  // a zip package
  auto book = readBack(*bytes);
  ASSERT_TRUE(book.contains("rows"));

  EXPECT_EQ(book["sheets"], json::array({"Movimientos"}));
  const auto& rows = book["rows"];
  ASSERT_EQ(rows.size(), 11u);  // 7 title rows, a blank one, the header and the two movements
  std::vector<std::string> labels;
  for (int r = 0; r < 7; ++r) labels.push_back(rows[r][0].get<std::string>());
  EXPECT_EQ(labels,
            (std::vector<std::string>{"KARDEX / MOVIMIENTOS DE PRODUCTO", "Producto:", "Código:", "Stock Actual:",
                                      "Total Vendido:", "Total Comprado:", "Fecha de Reporte:"}));
  EXPECT_EQ(rows[1][1], "Café 1/2 kg");
  EXPECT_EQ(rows[2][1], "P0009");
  // Stock 59.5 with unit NIU reads "59.5 NIU"; row 4 column C is the sold amount 1234.5 written as
  // money.
  EXPECT_EQ(rows[3][1], "59.5 NIU");
  EXPECT_EQ(rows[4][1], "1.5 NIU");
  EXPECT_EQ(rows[4][2], "S/ 1,234.50");
  EXPECT_EQ(rows[6][1], "15/01/2025 11:05");
  for (const auto& cell : rows[7]) EXPECT_TRUE(cell.is_null());
  EXPECT_EQ(rows[8], json::array({"Fecha y Hora", "Tipo de Movimiento", "Tipo Comprobante", "N° Comprobante",
                                  "Cliente / Proveedor", "N° Doc (RUC/DNI)", "Cantidad", "Precio / Costo Unitario",
                                  "Subtotal", "Total (S/)", "Estado", "Sede"}));
  // In the sale row, the UTC time 16:05 is shown as 11:05, the quantity carries a minus sign and
  // an empty state reads "OK".
  EXPECT_EQ(rows[9], json::parse(R"(["15/01/2025 11:05", "VENTA", "BOLETA", "B001-00000031",
      "María Elena Quispe Huamán", "45781236", -1.5, 9.5, 14.25, 14.25, "OK", "Sede Principal"])"));
  EXPECT_EQ(rows[10][1], "COMPRA");
  EXPECT_EQ(rows[10][3], "—");
  // The purchase has no document number and no entity, so the dash and "Proveedor" are shown in
  // their place.
  EXPECT_EQ(rows[10][4], "Proveedor");
  EXPECT_EQ(rows[10][6], 12);
  EXPECT_EQ(rows[10][10], "ANULADO");

  // Widths as the reader sees them: the writer adds the cell padding to each.
  const double expected[] = {18, 15, 18, 16, 32, 15, 12, 14, 14, 14, 12, 16};
  ASSERT_EQ(book["widths"].size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    ASSERT_TRUE(book["widths"][i].is_number()) << "column " << i;
    // floor drops the padding the writer adds, so each width compares against the whole number set
    // in the widths table.
    EXPECT_EQ(std::floor(book["widths"][i].get<double>()), expected[i]) << "column " << i;
  }
}

TEST(MovementsWorkbook, NoMovementsStillWritesTheHeader) {
  MovementsSheet sheet;
  sheet.product.name = "Producto sin movimientos";
  auto bytes = movementsWorkbook(sheet);
  ASSERT_TRUE(bytes) << bytes.error();
  auto book = readBack(*bytes);
  ASSERT_TRUE(book.contains("rows"));
  // With no movements the sheet ends at the header: seven title rows, the blank row and the header
  // make 9.
  ASSERT_EQ(book["rows"].size(), 9u);
  // A product with zero stock reads "Agotado (0)".
  EXPECT_EQ(book["rows"][3][1], "Agotado (0)");
  EXPECT_EQ(book["rows"][8][0], "Fecha y Hora");
}

}  // namespace qm::catalog
