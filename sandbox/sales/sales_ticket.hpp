#pragma once
// The 80 mm thermal ticket of an issued sale document, as a PDF one page long and as tall as its
// content.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/shared/money.hpp"

// cairo's context, declared as cairo.h does, so users of this header need not see cairo.
typedef struct _cairo cairo_t;

namespace qm::sandbox::sales {

struct TicketLine {
  std::string quantity;  // "2", "1.250"
  std::string description;
  std::string unit;  // "NIU", "KGM"
  Decimal unitPrice;
  Decimal amount;
  std::string code;                // the seller's product code, may be empty
  std::string affectation = "10";  // SUNAT catalogue 07: 10 taxed, 20 exonerated, 30 unaffected, 40 export
  Decimal unitValue;               // without IGV for taxed lines
  Decimal tax;                     // the line's IGV
};

struct SaleTicket {
  // Issuer.
  std::string tradeName;  // nombre comercial; the legal name when empty
  std::string legalName;  // razón social
  std::string ruc;
  std::string address;  // the branch's, else the company's
  std::string phone;
  std::string email;       // the branch's, else the company's
  std::string branchCode;  // SUNAT's establishment code, "0000" for the main one
  // Document.
  char type = 'B';       // B, F or N
  std::string number;    // "B001-00000012"
  std::string issuedAt;  // "YYYY-MM-DD HH:MM:SS"
  std::string dueDate;   // credit only
  std::string currencyCode = "PEN";
  std::string currencySymbol = "S/";
  // Customer.
  std::string customerName;
  std::string customerDocType;  // SUNAT catalogue 06 code
  std::string customerDoc;
  std::string customerAddress;
  std::vector<TicketLine> lines;
  // Totals.
  Decimal gravada, exonerada, inafecta, exportacion, discount, igv, total;
  std::string igvRate = "18";
  bool credit = false;
  std::vector<std::pair<std::string, Decimal>> payments;  // method, amount
  Decimal change;
  std::vector<std::pair<std::string, Decimal>> instalments;  // date, amount
  std::string hash;
  std::string seller;
  std::string notes;
};

// "BOLETA DE VENTA ELECTRÓNICA", "FACTURA ELECTRÓNICA", "NOTA DE VENTA".
std::string_view documentTitle(char type);
// "DNI", "RUC", "C.E.", "PASAPORTE", "DOC." for a catalogue 06 code.
std::string_view documentTypeLabel(std::string_view code);
// SUNAT catalogue 01: "01" factura, "03" boleta; a nota de venta has none ("00").
std::string_view sunatTypeCode(char type);
// "SOLES (PEN)", "DÓLARES (USD)", else the code.
std::string currencyLabel(std::string_view code);
// "2026-12-14 10:05:00" -> "14/12/2026 10:05"; "2026-12-14" -> "14/12/2026".
std::string displayTime(std::string_view when);
// The fields SUNAT's printed-document QR carries, '|' separated: RUC, type code, series, number,
// IGV, total, date, customer document type and number, hash.
std::string qrPayload(const SaleTicket& ticket);

// `text` broken at blanks into lines no wider than `maxWidth` in the context's current font; a word
// wider than that is cut between characters, and a line break in the text always breaks the line
// (an empty paragraph gives no line).
std::vector<std::string> wrapText(cairo_t* cr, std::string_view text, double maxWidth);
// The QR of `payload`, `side` points wide with its top left corner at (x, y), in black. False when
// the payload cannot be encoded (nothing is drawn then).
bool drawQrCode(cairo_t* cr, const std::string& payload, double x, double y, double side);

// The PDF bytes, or why they could not be made.
std::expected<std::string, std::string> renderSaleTicketPdf(const SaleTicket& ticket);

}  // namespace qm::sandbox::sales
