#pragma once
// The 80 mm thermal ticket of an issued sale document, as a PDF one page long and as tall as its
// content.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/shared/money.hpp"

namespace qm::sandbox::sales {

struct TicketLine {
  std::string quantity;  // "2", "1.250"
  std::string description;
  std::string unit;  // "NIU", "KGM"
  Decimal unitPrice;
  Decimal amount;
};

struct SaleTicket {
  // Issuer.
  std::string tradeName;  // nombre comercial; the legal name when empty
  std::string legalName;  // razón social
  std::string ruc;
  std::string address;  // the branch's, else the company's
  std::string phone;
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
// The fields SUNAT's printed-document QR carries, '|' separated: RUC, type code, series, number,
// IGV, total, date, customer document type and number, hash.
std::string qrPayload(const SaleTicket& ticket);

// The PDF bytes, or why they could not be made.
std::expected<std::string, std::string> renderSaleTicketPdf(const SaleTicket& ticket);

}  // namespace qm::sandbox::sales
