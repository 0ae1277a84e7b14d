/*
 * Tests the thermal ticket PDF: the order of its text, read back through a pdftotext helper; the
 * parts left out for empty or generic fields; its page size; and the small label helpers.
 * provisionalBoleta builds one full ticket, which each test copies and trims. The text checks skip
 * when pdftotext is not installed, while the page size is read straight from the PDF's MediaBox.
 */
#include "client/printing/sale_ticket.hpp"
#include "client/shared/pdf_text_testing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace qm::printing {
namespace {

Decimal dec(const char* text) {
  // value() throws on a malformed literal, which fails the test.
  return Decimal::parse(text).value();
}

using qm::testing::havePdfToText;
using qm::testing::pdfText;

// Width and height of the single page.
std::pair<double, double> pageSize(const std::string& pdf) {
  std::smatch m;
  // The optional spaces accept a MediaBox written with or without padding inside the brackets.
  // Only the first match is read.
  static const std::regex box(R"(/MediaBox \[ ?0 0 ([0-9.]+) ([0-9.]+) ?\])");
  // {0, 0} when no MediaBox is found, which fails the width checks.
  if (!std::regex_search(pdf, m, box)) return {0, 0};
  return {std::stod(m[1]), std::stod(m[2])};
}

// Fills every optional field, so the rendering shows each block, including the banner and both
// payment lines.
ThermalTicket provisionalBoleta() {
  ThermalTicket t;
  t.companyName = "Bodega Don Lucho";
  t.legalName = "Comercial Don Lucho S.A.C.";
  t.ruc = "20999123458";
  t.address = "Av. Nicolás de Piérola 1250, Cercado de Lima";
  t.phone = "01 4281530";
  t.branch = "Sede Principal";
  t.banner = {"COMPROBANTE PROVISIONAL", "PENDIENTE DE ENVÍO A SUNAT"};
  t.title = "BOLETA DE VENTA ELECTRÓNICA";
  t.number = "B001-00000016";
  t.details = {{"Fecha de emisión:", "14/12/2026 16:30"}, {"Moneda:", "SOLES (PEN)"}};
  t.customerName = "María Elena Quispe Huamán";
  t.customerDocType = "1";
  t.customerDoc = "45678912";
  t.customerAddress = "Jr. Huallaga 120";
  t.items = {{"1", "NIU", "Café de altura 250 g", dec("21.50"), dec("21.50")},
             {"6", "NIU", "Pan francés", dec("0.70"), dec("4.20")}};
  t.subtotals = {{"OP. GRAVADA", dec("18.22")}, {"OP. EXONERADA", dec("4.20")}, {"IGV (18%)", dec("3.28")}};
  t.total = dec("25.70");
  t.amountInWords = "SON: VEINTICINCO CON 70/100 SOLES";
  t.paymentTerms = "CONTADO";
  t.payments = {{"Efectivo", dec("30.00")}, {"Vuelto", dec("4.30")}};
  t.notes = "Sin bolsa";
  t.seller = "Luis Dueño";
  t.legend = {"Se enviará a SUNAT al volver la conexión."};
  return t;
}

TEST(ThermalTicketPdf, ShowsEveryPartInTheTicketsOrder) {
  auto pdf = renderThermalTicketPdf(provisionalBoleta());
  ASSERT_TRUE(pdf) << pdf.error();
  // rfind at position 0 checks that the output starts with the PDF header.
  ASSERT_EQ(pdf->rfind("%PDF-", 0), 0u);
  // The render and header checks run even without pdftotext. Only the text checks skip.
  if (!havePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  auto text = pdfText(*pdf);
  // Each expected text must be found after the previous match, so the order is checked as well as
  // presence.
  std::size_t at = 0;
  for (const char* expected : {"Bodega Don Lucho",
                               "Comercial Don Lucho S.A.C.",
                               "RUC 20999123458",
                               "Av. Nicolás de Piérola 1250",
                               "Sede Principal",
                               "Telf.: 01 4281530",
                               "COMPROBANTE PROVISIONAL",
                               "PENDIENTE DE ENVÍO A SUNAT",
                               "BOLETA DE VENTA ELECTRÓNICA",
                               "B001-00000016",
                               "Fecha de emisión: 14/12/2026 16:30",
                               "Moneda: SOLES (PEN)",
                               "Cliente: María Elena Quispe Huamán",
                               "DNI: 45678912",
                               "Dirección: Jr. Huallaga 120",
                               "CANT. / DESCRIPCIÓN P.UNIT IMPORTE",
                               "Café de altura 250 g",
                               "1 NIU 21.50 21.50",
                               "Pan francés",
                               "6 NIU 0.70 4.20",
                               "OP. GRAVADA S/ 18.22",
                               "OP. EXONERADA S/ 4.20",
                               "IGV (18%) S/ 3.28",
                               "TOTAL S/ 25.70",
                               "SON: VEINTICINCO CON 70/100 SOLES",
                               "Condición de pago: CONTADO",
                               "Efectivo S/ 30.00",
                               "Vuelto S/ 4.30",
                               "Obs.: Sin bolsa",
                               "Atendido por: Luis Dueño",
                               "Se enviará a SUNAT al volver la conexión.",
                               "¡Gracias por su compra!"}) {
    auto found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " (in order)\n" << text;
    at = found + 1;
  }
}

TEST(ThermalTicketPdf, LeavesOutWhatTheTicketDoesNotCarry) {
  if (!havePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  // A walk-in customer, no banner, no payment part (a quote), no QR.
  auto bare = provisionalBoleta();
  // Each change triggers one leave-out rule: no banner, a legal name equal to the trade name, the
  // generic document and address, and no payment terms or payments.
  bare.banner.clear();
  bare.legalName = bare.companyName;
  bare.customerDoc = "00000000";
  bare.customerAddress = "-";
  bare.paymentTerms.clear();
  bare.payments.clear();
  bare.thanks = "¡Gracias por su preferencia!";
  auto text = pdfText(renderThermalTicketPdf(bare).value());
  // "DOC." is checked too, so the generic document is dropped rather than relabelled. "Resumen:"
  // must be absent because there is no hash.
  for (const char* absent : {"PROVISIONAL", "Comercial Don Lucho", "DNI", "DOC.", "Dirección:", "Condición de pago",
                             "Vuelto", "Resumen:", "¡Gracias por su compra!"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
  EXPECT_NE(text.find("Bodega Don Lucho"), std::string::npos);
  EXPECT_NE(text.find("¡Gracias por su preferencia!"), std::string::npos);

  // An issued document: the QR's digest under it.
  auto issued = provisionalBoleta();
  issued.banner.clear();
  // A QR payload with its hash. Only the digest line can be checked through the extracted text.
  issued.qrText = "20999123458|03|B001|00000016|3.28|25.70|2026-12-14|1|45678912|hX1u2b3K";
  issued.hash = "hX1u2b3K";
  EXPECT_NE(pdfText(renderThermalTicketPdf(issued).value()).find("Resumen: hX1u2b3K"), std::string::npos);
}

TEST(ThermalTicketPdf, EightyMillimetresWideAndAsTallAsItsLines) {
  auto shortOne = renderThermalTicketPdf(provisionalBoleta());
  auto longer = provisionalBoleta();
  // Each added item brings one description line and one line of amounts.
  for (int i = 0; i < 20; ++i) longer.items.push_back({"1", "NIU", "Gaseosa 500 ml", dec("2.50"), dec("2.50")});
  auto longOne = renderThermalTicketPdf(longer);
  ASSERT_TRUE(shortOne && longOne);
  auto [width, height] = pageSize(*shortOne);
  auto [longWidth, longHeight] = pageSize(*longOne);
  // 80 mm at 72/25.4 points per mm is 226.77 points.
  EXPECT_NEAR(width, 226.77, 0.01);
  EXPECT_NEAR(longWidth, 226.77, 0.01);
  // Both pages share the fixed width, and only the height grows: 20 items × 2 lines × 7.5 × 1.35 =
  // 405 points more, within 1.
  EXPECT_GT(height, 300);
  // Each item takes two lines (description, then quantity and amounts).
  EXPECT_NEAR(longHeight - height, 20 * 2 * 7.5 * 1.35, 1);
}

TEST(PrintedDocumentTexts, TitlesLabelsAndTimes) {
  // Covers an explicit case and the default of documentTitle, both fallbacks of the label helpers,
  // and a time too short to be a date, which comes back unchanged.
  EXPECT_EQ(documentTitle('B'), "BOLETA DE VENTA ELECTRÓNICA");
  EXPECT_EQ(documentTitle('F'), "FACTURA ELECTRÓNICA");
  EXPECT_EQ(documentTitle('N'), "NOTA DE VENTA");
  EXPECT_EQ(documentTitle('Q'), "PROFORMA");
  EXPECT_EQ(documentTypeLabel("1"), "DNI");
  EXPECT_EQ(documentTypeLabel("6"), "RUC");
  EXPECT_EQ(documentTypeLabel("0"), "DOC.");
  EXPECT_EQ(currencyLabel("USD"), "DÓLARES (USD)");
  EXPECT_EQ(currencyLabel("EUR"), "EUR");
  EXPECT_EQ(displayTime("2026-12-14 10:05:00"), "14/12/2026 10:05");
  EXPECT_EQ(displayTime("2026-12-14"), "14/12/2026");
  EXPECT_EQ(displayTime("ayer"), "ayer");
}

}  // namespace
}  // namespace qm::printing
