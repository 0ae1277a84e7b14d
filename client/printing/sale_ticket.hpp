#pragma once
// The 80 mm thermal ticket of a sale, as a PDF one page long and as tall as its content. The
// service's stand-in prints issued documents with it, and the desktop program the provisional
// ticket of a sale it kept without network.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/shared/money.hpp"

// cairo's context, declared as cairo.h does, so users of this header need not see cairo.
typedef struct _cairo cairo_t;

namespace qm::printing {

struct TicketItem {
  std::string quantity;  // "2", "1.25"
  std::string unit;      // "NIU", "KGM"
  std::string description;
  Decimal unitPrice;  // with taxes, as the customer pays it
  Decimal amount;     // after every discount (the line's and its share of the global one)
};

// A label on the left, an amount on the right.
using TicketAmount = std::pair<std::string, Decimal>;

// What the ticket shows, in its order; empty texts and lists leave their lines out.
struct ThermalTicket {
  // Issuer.
  std::string companyName;  // the trade name, else the legal name
  std::string legalName;    // under it, when it differs
  std::string ruc;
  std::string address;
  std::string phone;
  std::string branch;  // the branch's name
  // Boxed lines above the title: a provisional ticket says so before anything else.
  std::vector<std::string> banner;
  // Document.
  std::string title;                                         // "BOLETA DE VENTA ELECTRÓNICA"
  std::string number;                                        // "B001-00000012"
  std::vector<std::pair<std::string, std::string>> details;  // {"Fecha de emisión:", "14/12/2026 10:05"}, …
  // Customer. A generic document ("00000000") and address ("-") are not printed.
  std::string customerName;
  std::string customerDocType;  // SUNAT catalogue 06 code
  std::string customerDoc;
  std::string customerAddress;
  std::vector<TicketItem> items;
  // Totals.
  std::string currencySymbol = "S/";
  std::vector<TicketAmount> subtotals;  // {"OP. GRAVADA", …}, {"IGV (18%)", …}
  Decimal total;
  std::string amountInWords;  // "SON: …"
  // Payment, closed by a rule when there is any (a quote has none).
  std::string paymentTerms;            // "CONTADO", "CRÉDITO"
  std::vector<TicketAmount> payments;  // methods, change, instalments
  std::string notes;
  std::string seller;
  // Foot.
  std::string qrText;               // none: no QR
  std::string hash;                 // the signature's digest, under the QR
  std::vector<std::string> legend;  // centred lines above the thanks
  std::string thanks = "¡Gracias por su compra!";
};

// "BOLETA DE VENTA ELECTRÓNICA", "FACTURA ELECTRÓNICA", "NOTA DE VENTA", "PROFORMA" (Q).
std::string_view documentTitle(char type);
// "DNI", "RUC", "C.E.", "PASAPORTE", "DOC." for a catalogue 06 code.
std::string_view documentTypeLabel(std::string_view code);
// "SOLES (PEN)", "DÓLARES (USD)", else the code.
std::string currencyLabel(std::string_view code);
// "2026-12-14 10:05:00" -> "14/12/2026 10:05"; "2026-12-14" -> "14/12/2026".
std::string displayTime(std::string_view when);

// `text` broken at blanks into lines no wider than `maxWidth` in the context's current font; a word
// wider than that is cut between characters, and a line break in the text always breaks the line
// (an empty paragraph gives no line).
std::vector<std::string> wrapText(cairo_t* cr, std::string_view text, double maxWidth);
// The QR of `payload`, `side` points wide with its top left corner at (x, y), in black. False when
// the payload cannot be encoded (nothing is drawn then).
bool drawQrCode(cairo_t* cr, const std::string& payload, double x, double y, double side);

// The PDF bytes (titled with the document's number), or why they could not be made.
std::expected<std::string, std::string> renderThermalTicketPdf(const ThermalTicket& ticket);

}  // namespace qm::printing
