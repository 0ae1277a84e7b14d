#pragma once
// The 80 mm thermal ticket of an issued sale document or of a quote, as a PDF one page long and as
// tall as its content.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/printing/sale_ticket.hpp"
#include "client/shared/money.hpp"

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
  char type = 'B';       // B, F or N; Q for a quote
  std::string number;    // "B001-00000012", "PF-7"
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

// The printed documents' vocabulary and drawing helpers, shared with the desktop program's ticket.
using printing::currencyLabel;
using printing::displayTime;
using printing::documentTitle;
using printing::documentTypeLabel;
using printing::drawQrCode;
using printing::wrapText;

// SUNAT catalogue 01: "01" factura, "03" boleta; a nota de venta has none ("00").
std::string_view sunatTypeCode(char type);
// The fields SUNAT's printed-document QR carries, '|' separated: RUC, type code, series, number,
// IGV, total, date, customer document type and number, hash.
std::string qrPayload(const SaleTicket& ticket);

// The PDF bytes, or why they could not be made.
std::expected<std::string, std::string> renderSaleTicketPdf(const SaleTicket& ticket);
// A quote's ticket: the sale ticket's head, customer, items and totals, without payment or SUNAT
// parts, and "No válido como comprobante de pago". Its payments, hash and due date are ignored.
std::expected<std::string, std::string> renderQuoteTicketPdf(const SaleTicket& quote);

}  // namespace qm::sandbox::sales
