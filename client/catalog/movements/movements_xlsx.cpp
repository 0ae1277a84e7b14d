/*
 * Builds the movements report as an .xlsx file and returns its bytes. The writer library only
 * writes to a path, so movementsWorkbook first reserves a temporary file through TempFile and lets
 * Workbook write to it. It then closes the workbook so the file is complete and reads the file
 * back into a string. The TempFile is removed when the call returns, on success or failure. From
 * row 0 down, the sheet holds a title, six fact rows, a blank row, the header at kHeaderRow and
 * one row per movement.
 */
#include "client/catalog/movements/movements_xlsx.hpp"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qm::catalog {

namespace {

// The header texts, in the column order the movement rows are written; each position also indexes
// kMovementsColumnWidths.
constexpr const char* kHeader[] = {"Fecha y Hora",
                                   "Tipo de Movimiento",
                                   "Tipo Comprobante",
                                   "N° Comprobante",
                                   "Cliente / Proveedor",
                                   "N° Doc (RUC/DNI)",
                                   "Cantidad",
                                   "Precio / Costo Unitario",
                                   "Subtotal",
                                   "Total (S/)",
                                   "Estado",
                                   "Sede"};
// Keeps the header and the widths the same length, so adding a column to one and not the other
// fails to compile instead of leaving a column unlabelled or unsized.
static_assert(std::size(kHeader) == std::size(kMovementsColumnWidths));

// Zero-based: row 0 is the title, rows 1 to 6 are the facts and row 7 stays blank, so the header
// lands on the ninth row and the movements start right below it.
constexpr lxw_row_t kHeaderRow = 8;

// A file of our own under the temporary folder (the writer only writes to a path), removed
// when the workbook has been read back.
class TempFile {
 public:
  // Reserves a fresh name from a pattern; on failure only the error text comes back and no file is
  // left behind.
  static std::expected<TempFile, std::string> create() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected("No hay carpeta temporal: " + ec.message());
    std::string pattern = (dir / "qm-movimientos-XXXXXX.xlsx").string();
    // The last 5 characters, ".xlsx", are kept as the suffix and only the X run before them is
    // replaced, so the name is unique and keeps the extension.
    int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0) return std::unexpected(std::string("No se pudo crear el archivo temporal"));
    ::close(fd);
    // The descriptor was closed above because the writer opens the path itself; only the name is
    // kept.
    return TempFile(std::move(pattern));
  }
  // Clearing the source's path leaves a single owner, so only one object unlinks the file.
  TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  // An empty path marks a moved-from object, which removes nothing.
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The writer's workbook: closed (written and freed) exactly once.
class Workbook {
 public:
  // workbook_new can give null; the caller checks get() before any use.
  explicit Workbook(const std::string& path) : book_(workbook_new(path.c_str())) {}
  ~Workbook() {
    if (book_) workbook_close(book_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  lxw_workbook* get() const { return book_; }
  // Nulls the pointer before closing so the destructor does not close the same workbook again; the
  // close is what writes the file, and its code is returned for checking.
  lxw_error close() {
    auto* book = book_;
    book_ = nullptr;
    return workbook_close(book);
  }

 private:
  lxw_workbook* book_;
};

// Summary amounts go in as text with the S/ prefix, so 1234.5 reads "S/ 1,234.50".
std::string money(Decimal amount) {
  return formatMoney(amount, "S/");
}

}  // namespace

// Returns the whole workbook or a Spanish message naming the step that failed; an empty movement
// list still yields the title, the facts and the header.
std::expected<std::string, std::string> movementsWorkbook(const MovementsSheet& sheet) {
  auto file = TempFile::create();
  if (!file) return std::unexpected(file.error());
  // Declared after file on purpose: locals are destroyed in reverse order, so on any early return
  // the workbook is closed before the temporary file is unlinked.
  Workbook book(file->path());
  if (!book.get()) return std::unexpected(std::string("No se pudo crear el libro Excel"));
  lxw_worksheet* ws = workbook_add_worksheet(book.get(), "Movimientos");
  if (!ws) return std::unexpected(std::string("No se pudo crear la hoja Movimientos"));

  // The formats belong to the workbook and are freed with it: a bold 14-point title, bold labels,
  // a bold filled and bordered header, and amounts with two decimals and thousands grouping.
  lxw_format* title = workbook_add_format(book.get());
  format_set_bold(title);
  format_set_font_size(title, 14);
  lxw_format* label = workbook_add_format(book.get());
  format_set_bold(label);
  lxw_format* header = workbook_add_format(book.get());
  format_set_bold(header);
  format_set_bg_color(header, 0xDDEBF7);
  format_set_border(header, LXW_BORDER_THIN);
  lxw_format* amount = workbook_add_format(book.get());
  format_set_num_format(amount, "#,##0.00");

  for (lxw_col_t col = 0; col < std::size(kMovementsColumnWidths); ++col)
    worksheet_set_column(ws, col, col, kMovementsColumnWidths[col], nullptr);

  const auto& p = sheet.product;
  const auto& s = sheet.summary;
  auto unit = unitLabel(p);
  worksheet_write_string(ws, 0, 0, "KARDEX / MOVIMIENTOS DE PRODUCTO", title);
  // Each pair becomes a label in column A and a value in column B, from row 1 down; the code falls
  // back to the barcode when the product has none.
  const std::pair<const char*, std::string> facts[] = {
      {"Producto:", p.name},
      {"Código:", p.code.empty() ? p.barcode : p.code},
      {"Stock Actual:", stockLabel(s.currentStock, p).text},
      {"Total Vendido:", quantityText(s.soldQty) + " " + unit},
      {"Total Comprado:", quantityText(s.purchasedQty) + " " + unit},
      {"Fecha de Reporte:", sheet.reportDate},
  };
  lxw_row_t row = 1;
  for (const auto& [name, value] : facts) {
    worksheet_write_string(ws, row, 0, name, label);
    worksheet_write_string(ws, row, 1, value.c_str(), nullptr);
    ++row;
  }
  // Row 4 is "Total Vendido:" and row 5 is "Total Comprado:", so the money totals sit in column C
  // beside the quantities. These row numbers depend on the order of the facts above.
  worksheet_write_string(ws, 4, 2, money(s.soldAmount).c_str(), nullptr);
  worksheet_write_string(ws, 5, 2, money(s.purchasedAmount).c_str(), nullptr);

  for (lxw_col_t col = 0; col < std::size(kHeader); ++col)
    worksheet_write_string(ws, kHeaderRow, col, kHeader[col], header);
  row = kHeaderRow + 1;
  // One row per movement, in the order given, so the caller's filtering and sorting decide what
  // the sheet holds.
  for (const auto& m : sheet.movements) {
    worksheet_write_string(ws, row, 0, displayDateTime(m.fecha).c_str(), nullptr);
    worksheet_write_string(ws, row, 1, kindLabel(m).c_str(), nullptr);
    worksheet_write_string(ws, row, 2, documentTypeText(m).c_str(), nullptr);
    // An empty document number shows a dash instead of a blank cell.
    worksheet_write_string(ws, row, 3, m.comprobante.empty() ? "—" : m.comprobante.c_str(), nullptr);
    worksheet_write_string(ws, row, 4, entityText(m).c_str(), nullptr);
    worksheet_write_string(ws, row, 5, m.entidadDoc.c_str(), nullptr);
    // The quantity goes in with its sign, so a sale of 1.5 is written as -1.5.
    worksheet_write_number(ws, row, 6, signedQuantityValue(m).toDouble(), nullptr);
    // Price, subtotal and total are numbers in the two-decimal format rather than text, so they
    // can be summed in the spreadsheet.
    worksheet_write_number(ws, row, 7, m.price.toDouble(), amount);
    worksheet_write_number(ws, row, 8, m.subtotal.toDouble(), amount);
    worksheet_write_number(ws, row, 9, m.total.toDouble(), amount);
    worksheet_write_string(ws, row, 10, stateText(m).c_str(), nullptr);
    worksheet_write_string(ws, row, 11, m.locationName.c_str(), nullptr);
    ++row;
  }

  // The file has no usable content until the workbook is closed, so the read-back must come after
  // this.
  if (auto closed = book.close(); closed != LXW_NO_ERROR)
    return std::unexpected(std::string("No se pudo escribir el Excel: ") + lxw_strerror(closed));
  std::ifstream in(file->path(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Fails when the file could not be opened or nothing was read from it.
  if (!in || bytes.str().empty()) return std::unexpected(std::string("No se pudo leer el Excel escrito"));
  return bytes.str();
}

}  // namespace qm::catalog
