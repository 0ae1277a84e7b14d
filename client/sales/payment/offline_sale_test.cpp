/*
 * Tests that provisionalTicket turns a queued issue request into the receipt printed while
 * offline. It takes three inputs: the request, the number the queue gave the sale, and the
 * issuer's details. Each test varies one request fixture: the document type, or the currency,
 * credit terms, instalments and a fractional quantity. The checks cover the banner and closing
 * legend per type, the empty QR text and hash, UTC turned into Lima time, per-line amounts and
 * unit prices, the tax rows, the amount in words and the payment rows.
 */
#include "client/sales/payment/offline_sale.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qm::sales {
namespace {

using nlohmann::json;
using Amounts = std::vector<std::pair<std::string, std::string>>;

// An issue request as the payment dialog sends it: a taxed line with a discount, an exonerated one.
json cashBoleta() {
  // Amounts are strings, as the request carries them. The first line's net price 18.220339, less
  // its 0.85 discount, plus 3.13 tax gives its 20.50 subtotal, and 20.50 + 4.20 is the 24.70
  // total.
  return {{"tipocomp", "B"},
          {"nombre", "María Elena Quispe Huamán"},
          {"numdoc", "45678912"},
          {"idtipodoc", "1"},
          {"direccion", "Jr. Huallaga 120"},
          {"pterms", "1"},
          {"moneda", "PEN"},
          {"notes", "Sin bolsa"},
          {"total", "24.70"},
          {"after_disc", "0.00"},
          {"opgravadas", "17.37"},
          {"opexoneradas", "4.20"},
          {"opinafectas", "0.00"},
          {"opexportacion", "0.00"},
          {"vuelto", "5.30"},
          {"items", json::array({{{"product_name", "Café de altura 250 g"},
                                  {"quantity", 1},
                                  {"qty", 1},
                                  {"unit", "NIU"},
                                  {"product_price", "18.220339"},
                                  {"taxrate", "18.00"},
                                  {"idtipoafectacion", "10"},
                                  {"totaltax", "3.13"},
                                  {"totaldiscount", "0.85"},
                                  {"subtotal", "20.50"}},
                                 {{"product_name", "Pan francés"},
                                  {"quantity", 6},
                                  {"unit", "NIU"},
                                  {"product_price", "0.700000"},
                                  {"taxrate", "0.00"},
                                  {"idtipoafectacion", "20"},
                                  {"totaltax", "0.00"},
                                  {"totaldiscount", "0.00"},
                                  {"subtotal", "4.20"}}})},
          // A line left at zero is not printed.
          {"pagos",
           json::array({{{"metodo", "Efectivo"}, {"monto_pagado", 30}}, {{"metodo", "Yape"}, {"monto_pagado", 0}}})}};
}

// The ticket header reads the issuer by position: the tests expect the first field as companyName,
// the second as legalName, the third as ruc, the sixth as branch and the last as seller.
const TicketIssuer kIssuer{"Bodega Don Lucho", "Comercial Don Lucho S.A.C.",
                           "20999123458",      "Av. Nicolás de Piérola 1250, Cercado de Lima",
                           "01 4281530",       "Sede Principal",
                           "Luis Dueño"};

// Turns ticket amount rows into label/text pairs with two decimals, so whole rows compare with one
// EXPECT_EQ.
Amounts amounts(const std::vector<printing::TicketAmount>& rows) {
  Amounts out;
  for (const auto& [label, amount] : rows) out.emplace_back(label, amount.toString(2));
  return out;
}

TEST(ProvisionalTicket, SaysWhatItIsBeforeTheTitleAndCarriesNoSignature) {
  struct Case {
    const char* type;
    const char* title;
    const char* pending;
    const char* lastLegend;
  };
  // Both electronic types share the pending text and the offline legend; N gets its own pending
  // text and a legend saying it has no tax value.
  for (auto c : {Case{"B", "BOLETA DE VENTA ELECTRÓNICA", "PENDIENTE DE ENVÍO A SUNAT",
                      "Emitido sin conexión. El comprobante electrónico se enviará a SUNAT al volver la conexión."},
                 Case{"F", "FACTURA ELECTRÓNICA", "PENDIENTE DE ENVÍO A SUNAT",
                      "Emitido sin conexión. El comprobante electrónico se enviará a SUNAT al volver la conexión."},
                 // A nota de venta never reaches SUNAT: it only waits for the upload.
                 Case{"N", "NOTA DE VENTA", "PENDIENTE DE SINCRONIZACIÓN",
                      "Documento interno sin valor tributario. Canjéelo por boleta o factura."}}) {
    auto request = cashBoleta();
    request["tipocomp"] = c.type;
    // The second argument is what the queue answered for this sale: t.number comes from its second
    // field, and its third field is the UTC issue time.
    auto t = provisionalTicket(request, {"00000016", "B001-00000016", "2026-12-14T21:30:00Z"}, kIssuer);
    EXPECT_EQ(t.banner, (std::vector<std::string>{"COMPROBANTE PROVISIONAL", c.pending})) << c.type;
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.number, "B001-00000016");
    ASSERT_FALSE(t.legend.empty());
    EXPECT_EQ(t.legend.back(), c.lastLegend);
    // A provisional ticket is not signed, so it has no QR text or hash to print.
    EXPECT_TRUE(t.qrText.empty());
    EXPECT_TRUE(t.hash.empty());
  }
}

TEST(ProvisionalTicket, ReadsTheQueuedRequestAsTheServiceWill) {
  auto t = provisionalTicket(cashBoleta(), {"00000016", "B001-00000016", "2026-12-14T21:30:00Z"}, kIssuer);
  EXPECT_EQ(t.companyName, "Bodega Don Lucho");
  EXPECT_EQ(t.legalName, "Comercial Don Lucho S.A.C.");
  EXPECT_EQ(t.ruc, "20999123458");
  EXPECT_EQ(t.branch, "Sede Principal");
  // The queue keeps UTC; the shop reads Lima time.
  EXPECT_EQ(t.details, (std::vector<std::pair<std::string, std::string>>{{"Fecha de emisión:", "14/12/2026 16:30"},
                                                                         {"Moneda:", "SOLES (PEN)"}}));
  EXPECT_EQ(t.customerName, "María Elena Quispe Huamán");
  EXPECT_EQ(t.customerDocType, "1");
  EXPECT_EQ(t.customerDoc, "45678912");
  EXPECT_EQ(t.customerAddress, "Jr. Huallaga 120");
  // Taxed: net value less discount plus IGV; exonerated: its subtotal.
  ASSERT_EQ(t.items.size(), 2u);
  EXPECT_EQ(t.items[0].quantity, "1");
  EXPECT_EQ(t.items[0].unit, "NIU");
  EXPECT_EQ(t.items[0].description, "Café de altura 250 g");
  EXPECT_EQ(t.items[0].amount.toString(2), "20.50");
  // With quantity 1 the unit price equals the line amount of 20.50; the exonerated line's 4.20
  // over 6 units gives 0.70.
  EXPECT_EQ(t.items[0].unitPrice.toString(2), "20.50");
  EXPECT_EQ(t.items[1].quantity, "6");
  EXPECT_EQ(t.items[1].amount.toString(2), "4.20");
  EXPECT_EQ(t.items[1].unitPrice.toString(2), "0.70");
  EXPECT_EQ(t.currencySymbol, "S/");
  // The rows follow the request's op fields in this order. 3.13 is the taxed line's tax, and 17.37
  // + 4.20 + 3.13 makes the 24.70 total.
  EXPECT_EQ(
      amounts(t.subtotals),
      (Amounts{{"OP. GRAVADA", "17.37"}, {"OP. EXONERADA", "4.20"}, {"OP. INAFECTA", "0.00"}, {"IGV (18%)", "3.13"}}));
  EXPECT_EQ(t.total.toString(2), "24.70");
  EXPECT_EQ(t.amountInWords, "SON: VEINTICUATRO CON 70/100 SOLES");
  EXPECT_EQ(t.paymentTerms, "CONTADO");
  // Only the 30 cash payment shows, since the zero line is dropped; the change row is the
  // request's 5.30, which is 30 − 24.70.
  EXPECT_EQ(amounts(t.payments), (Amounts{{"Efectivo", "30.00"}, {"Vuelto", "5.30"}}));
  EXPECT_EQ(t.notes, "Sin bolsa");
  EXPECT_EQ(t.seller, "Luis Dueño");
}

TEST(ProvisionalTicket, CreditInDollarsShowsTheAdvanceAndTheInstalments) {
  auto request = cashBoleta();
  request["tipocomp"] = "F";
  request["moneda"] = "USD";
  request["pterms"] = "2";
  request["fecha_vencimiento"] = "2027-01-15";
  request["after_disc"] = "1.50";
  // Quantity 1.5 with subtotal 1.05 checks that a fractional quantity prints as "1.5", with unit
  // price 1.05 / 1.5 = 0.70.
  request["items"][1]["quantity"] = 1.5;
  request["items"][1]["subtotal"] = "1.05";
  request["pagos"] = json::array({{{"metodo", "Transferencia"}, {"monto_pagado", "5.00"}}});
  // The second instalment amount is a number rather than text, so both forms must be read.
  request["cuotas"] =
      json::array({{{"fecha", "2027-01-15"}, {"monto", "10.00"}}, {{"fecha", "2027-02-15"}, {"monto", 9.7}}});
  // 02:10 UTC falls at 21:10 in Lima on the previous day, which the issue date row shows.
  auto t = provisionalTicket(request, {"00000003", "F001-00000003", "2026-12-15T02:10:00Z"}, kIssuer);
  EXPECT_EQ(t.details, (std::vector<std::pair<std::string, std::string>>{{"Fecha de emisión:", "14/12/2026 21:10"},
                                                                         {"Fecha de vencimiento:", "15/01/2027"},
                                                                         {"Moneda:", "DÓLARES (USD)"}}));
  // The total stays 24.70 because only the second line's quantity and subtotal changed, not the
  // request's total field.
  EXPECT_EQ(t.currencySymbol, "$");
  EXPECT_EQ(t.items[1].quantity, "1.5");
  EXPECT_EQ(t.items[1].unitPrice.toString(2), "0.70");
  // The global discount is inside the lines' amounts: no row takes it off again.
  EXPECT_EQ(t.subtotals.front().first, "OP. GRAVADA");
  EXPECT_EQ(t.amountInWords, "SON: VEINTICUATRO CON 70/100 DÓLARES AMERICANOS");
  // A pterms of "2" gives credit terms; the fixture's "1" gives cash.
  EXPECT_EQ(t.paymentTerms, "CRÉDITO");
  // No change on credit: what was paid is the advance.
  EXPECT_EQ(amounts(t.payments), (Amounts{{"Adelanto - Transferencia", "5.00"},
                                          {"Cuota 01 - 15/01/2027", "10.00"},
                                          {"Cuota 02 - 15/02/2027", "9.70"}}));
}

}  // namespace
}  // namespace qm::sales
