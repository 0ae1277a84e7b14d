#include "sandbox/sales/sales_ticket.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "client/printing/amount_words.hpp"

namespace qm::sandbox::sales {

namespace {

// The issuer, the title and number, date, currency, customer, items and totals: what every ticket
// carries. `everyRow` prints the exonerated and unaffected rows also when they are zero, as a sale
// document must.
printing::ThermalTicket commonPart(const SaleTicket& t, bool everyRow) {
  printing::ThermalTicket out;
  out.companyName = t.tradeName.empty() ? t.legalName : t.tradeName;
  out.legalName = t.legalName;
  out.ruc = t.ruc;
  out.address = t.address;
  out.phone = t.phone;
  out.title = std::string(documentTitle(t.type));
  out.number = t.number;
  out.details.emplace_back("Fecha de emisión:", displayTime(t.issuedAt));
  if (t.credit && !t.dueDate.empty()) out.details.emplace_back("Fecha de vencimiento:", displayTime(t.dueDate));
  out.details.emplace_back("Moneda:", currencyLabel(t.currencyCode));
  out.customerName = t.customerName;
  out.customerDocType = t.customerDocType;
  out.customerDoc = t.customerDoc;
  out.customerAddress = t.customerAddress;
  for (const auto& line : t.lines)
    out.items.push_back({line.quantity, line.unit, line.description, line.unitPrice, line.amount});
  out.currencySymbol = t.currencySymbol;
  // No discount row: the global discount is already spread over the lines' amounts (and the
  // bases and IGV below), so a "DESCUENTO" here would read as taken twice.
  out.subtotals.emplace_back("OP. GRAVADA", t.gravada);
  if (everyRow || t.exonerada > Decimal{}) out.subtotals.emplace_back("OP. EXONERADA", t.exonerada);
  if (everyRow || t.inafecta > Decimal{}) out.subtotals.emplace_back("OP. INAFECTA", t.inafecta);
  if (t.exportacion > Decimal{}) out.subtotals.emplace_back("OP. EXPORTACIÓN", t.exportacion);
  out.subtotals.emplace_back("IGV (" + t.igvRate + "%)", t.igv);
  out.total = t.total;
  out.amountInWords = printing::amountInWords(t.total, t.currencyCode);
  out.notes = t.notes;
  out.seller = t.seller;
  return out;
}

// A sale document: its payment, and the QR and legend SUNAT asks for (a nota de venta has neither).
printing::ThermalTicket thermalTicket(const SaleTicket& t) {
  auto out = commonPart(t, true);
  out.paymentTerms = t.credit ? "CRÉDITO" : "CONTADO";
  // On credit what was paid at the counter is the advance.
  for (const auto& [method, amount] : t.payments)
    out.payments.emplace_back(t.credit ? "Adelanto - " + method : method, amount);
  if (!t.credit) out.payments.emplace_back("Vuelto", t.change);
  if (t.credit) {
    int n = 0;
    for (const auto& [date, amount] : t.instalments)
      out.payments.emplace_back(fmt::format("Cuota {:02} - {}", ++n, displayTime(date)), amount);
  }
  if (t.type != 'N') {
    // The QR carries the SUNAT fields, as the tax authority's readers expect them.
    out.qrText = qrPayload(t);
    out.hash = t.hash;
    out.legend = {"Representación impresa de la " + out.title, "Autorizado mediante R.S. N° 097-2012/SUNAT"};
  } else {
    out.legend = {"Documento interno sin valor tributario. Canjéelo por boleta o factura."};
  }
  return out;
}

}  // namespace

std::string_view sunatTypeCode(char type) {
  return type == 'F' ? "01" : type == 'B' ? "03" : "00";
}

std::string qrPayload(const SaleTicket& t) {
  auto dash = t.number.find('-');
  auto series = t.number.substr(0, dash);
  auto number = dash == std::string::npos ? std::string() : t.number.substr(dash + 1);
  auto docType = t.customerDocType.empty() ? std::string("0") : t.customerDocType;
  return t.ruc + "|" + std::string(sunatTypeCode(t.type)) + "|" + series + "|" + number + "|" + t.igv.toString(2) +
         "|" + t.total.toString(2) + "|" + t.issuedAt.substr(0, 10) + "|" + docType + "|" + t.customerDoc + "|" +
         t.hash;
}

std::expected<std::string, std::string> renderSaleTicketPdf(const SaleTicket& ticket) {
  return printing::renderThermalTicketPdf(thermalTicket(ticket));
}

std::expected<std::string, std::string> renderQuoteTicketPdf(const SaleTicket& quote) {
  // No payment and nothing for SUNAT.
  auto out = commonPart(quote, false);
  out.legend = {"No válido como comprobante de pago"};
  out.thanks = "¡Gracias por su preferencia!";
  return printing::renderThermalTicketPdf(out);
}

}  // namespace qm::sandbox::sales
