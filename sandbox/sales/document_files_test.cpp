/*
 * Tests the sale document files and the printed sale document. The fixtures build a factura, and a
 * boleta derived from it, with amounts that add up: 44.00 total and 6.71 IGV. The tests check file
 * stems, escaping, the Invoice XML's fields and namespaces, the CDR zip read back through libzip,
 * and PDFs from renderSaleDocumentPdf at A4 and A5. Checks that need xmllint or pdftotext run only
 * when the tool is found; otherwise the test ends in a skip after the checks that need no tool.
 */
#include "sandbox/sales/document_files.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "client/shared/pdf_text_testing.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/sales/sales_document.hpp"

namespace qm::sandbox::sales {

namespace {

// Parses a literal. value() on an empty result throws, so a bad literal fails the test loudly.
Decimal dec(const char* text) {
  return Decimal::parse(text).value();
}

// Builds a line in units "NIU", with unitValue set to the price divided by 1.18 and passed to r6.
// Amount and tax are given directly and must agree with the totals the ticket sets.
TicketLine item(std::string description, const char* quantity, const char* price, const char* amount, const char* tax) {
  TicketLine line;
  line.quantity = quantity;
  line.description = std::move(description);
  line.unit = "NIU";
  line.unitPrice = dec(price);
  line.amount = dec(amount);
  line.tax = dec(tax);
  line.unitValue = r6(dec(price) / dec("1.18"));
  return line;
}

// A factura of two bottles of oil (19.00) and a bag of rice (25.00) to a customer whose name needs
// escaping.
SaleTicket factura() {
  // The line taxes 2.90 + 3.81 make the igv 6.71, and 44.00 − 6.71 gives the gravada 37.29.
  SaleTicket t;
  t.tradeName = "Bodega Don Lucho";
  t.legalName = "Comercial Don Lucho S.A.C.";
  t.ruc = "20999123458";
  t.address = "Av. Nicolás de Piérola 1250, Cercado de Lima";
  t.phone = "01 4281530";
  t.type = 'F';
  t.number = "F001-00000001";
  t.issuedAt = "2026-12-14 10:05:00";
  t.customerName = "Hermanos Díaz & Cía <Norte>";
  t.customerDocType = "6";
  t.customerDoc = "20999543210";
  t.lines = {item("Aceite vegetal 1 L", "2", "9.50", "19.00", "2.90"),
             item("Arroz extra 5 kg", "1", "25.00", "25.00", "3.81")};
  t.gravada = dec("37.29");
  t.igv = dec("6.71");
  t.total = dec("44.00");
  // A fixed string, checked only for appearing verbatim as the digest.
  t.hash = "q3Xb1mP0v8W7kq9u0m5JcQ1yTz3f0e8K2sHnLr4aB6c=";
  return t;
}

SaleTicket boleta() {
  // Keeps the factura's lines and totals and changes only the type, number and customer, who is
  // now identified under document type "1".
  auto t = factura();
  t.type = 'B';
  t.number = "B001-00000012";
  t.customerName = "María Elena Quispe Huamán";
  t.customerDocType = "1";
  t.customerDoc = "45781236";
  return t;
}

// Counts non-overlapping occurrences, since the search resumes after the end of each match.
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

TEST(DocumentFiles, FileNamesFollowTheDocument) {
  // Any type other than F or B takes the "NV-" form.
  auto nota = factura();
  nota.type = 'N';
  nota.number = "N001-00000003";
  EXPECT_EQ(documentFileStem(factura()), "20999123458-01-F001-00000001");
  EXPECT_EQ(documentFileStem(boleta()), "20999123458-03-B001-00000012");
  EXPECT_EQ(documentFileStem(nota), "NV-N001-00000003");
}

TEST(DocumentFiles, XmlTextIsEscaped) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases{
      {"Díaz & Cía", "Díaz &amp; Cía"},
      {"<b>\"x\" 'y'</b>", "&lt;b&gt;&quot;x&quot; &apos;y&apos;&lt;/b&gt;"},
      {"a\001\037b\tc\n", "ab\tc\n"},  // XML 1.0 has no place for other control characters
      {"&amp;", "&amp;amp;"},          // text is never taken for markup
  };
  for (const auto& c : cases) EXPECT_EQ(xmlEscaped(c.in), c.out) << c.in;
}

TEST(DocumentFiles, TheXmlCarriesTheDocument) {
  // Each fragment must appear verbatim: the customer name escaped, the oil line's 16.10 base
  // (19.00 − 2.90), and the legend without "SON: ".
  auto xml = signedXmlStandIn(factura());
  for (const char* expected : {
           "<cbc:ID>F001-00000001</cbc:ID>",
           "<cbc:IssueDate>2026-12-14</cbc:IssueDate>",
           R"(<cbc:InvoiceTypeCode listID="0101">01</cbc:InvoiceTypeCode>)",
           "<cbc:DocumentCurrencyCode>PEN</cbc:DocumentCurrencyCode>",
           R"(<cbc:ID schemeID="6">20999123458</cbc:ID>)",
           R"(<cbc:ID schemeID="6">20999543210</cbc:ID>)",
           "<cbc:RegistrationName>Hermanos Díaz &amp; Cía &lt;Norte&gt;</cbc:RegistrationName>",
           R"(<cbc:TaxAmount currencyID="PEN">6.71</cbc:TaxAmount>)",
           R"(<cbc:TaxableAmount currencyID="PEN">37.29</cbc:TaxableAmount>)",
           R"(<cbc:PayableAmount currencyID="PEN">44.00</cbc:PayableAmount>)",
           "<cbc:Note languageLocaleID=\"1000\">CUARENTA Y CUATRO CON 00/100 SOLES</cbc:Note>",
           "<ds:DigestValue>q3Xb1mP0v8W7kq9u0m5JcQ1yTz3f0e8K2sHnLr4aB6c=</ds:DigestValue>",
           "<cbc:Description>Arroz extra 5 kg</cbc:Description>",
           R"(<cbc:InvoicedQuantity unitCode="NIU">2</cbc:InvoicedQuantity>)",
           R"(<cbc:LineExtensionAmount currencyID="PEN">16.10</cbc:LineExtensionAmount>)",
       })
    EXPECT_NE(xml.find(expected), std::string::npos) << expected;
  // A raw ampersand from the customer name must not appear anywhere.
  EXPECT_EQ(xml.find("Díaz & Cía"), std::string::npos);
  EXPECT_EQ(count(xml, "<cac:InvoiceLine>"), 2u);
  // The line elements must be balanced, with as many end tags as start tags.
  EXPECT_EQ(count(xml, "<cac:InvoiceLine>"), count(xml, "</cac:InvoiceLine>"));

  // A boleta is an Invoice of type 03; on credit it states what is owed and each instalment.
  auto credit = boleta();
  credit.credit = true;
  credit.dueDate = "2027-01-31";
  credit.instalments = {{"2027-01-31", dec("22.00")}, {"2027-02-28", dec("22.00")}};
  // Two instalments of 22.00. Cuota002 shows that the second one is numbered, and the due date is
  // written because the sale is on credit.
  auto second = signedXmlStandIn(credit);
  for (const char* expected : {
           R"(<cbc:InvoiceTypeCode listID="0101">03</cbc:InvoiceTypeCode>)",
           R"(<cbc:ID schemeID="1">45781236</cbc:ID>)",
           "<cbc:DueDate>2027-01-31</cbc:DueDate>",
           "<cbc:PaymentMeansID>Credito</cbc:PaymentMeansID>",
           "<cbc:PaymentMeansID>Cuota002</cbc:PaymentMeansID>",
           "<cbc:PaymentDueDate>2027-02-28</cbc:PaymentDueDate>",
       })
    EXPECT_NE(second.find(expected), std::string::npos) << expected;

  // The UBL names SUNAT reads, on the document and its parts.
  for (const char* ns :
       {R"(<Invoice xmlns="urn:oasis:names:)", R"(:ubl:schema:xsd:Invoice-2" xmlns:cac="urn:oasis:names:)",
        R"(:ubl:schema:xsd:CommonBasicComponents-2" xmlns:ds=")"})
    EXPECT_NE(xml.find(ns), std::string::npos) << ns;

  // Well formed, when a checker is at hand.
  if (!std::ifstream("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint is not installed";
  // The skip comes after every other check, so those checks still run without xmllint.
  testing::TempDir dir;
  auto file = (dir.path / "f.xml").string();
  std::ofstream(file) << xml;
  // xmllint exits 0 only for a well-formed file; on failure the whole XML is printed.
  EXPECT_EQ(std::system(("/usr/bin/xmllint --noout '" + file + "' 2>/dev/null").c_str()), 0) << xml;
}

// The entries of a zip held in memory: name and content.
std::vector<std::pair<std::string, std::string>> unzip(const std::string& bytes) {
  // Reads every entry. If the archive fails to open, the failure is reported with ADD_FAILURE and
  // an empty list is returned, which the caller's size check then also catches.
  std::vector<std::pair<std::string, std::string>> out;
  zip_error_t error;
  zip_error_init(&error);
  auto* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS makes libzip check the archive's consistency when opening it.
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    // Until the archive opens, the source is still the caller's to free; after that, zip_discard
    // frees it along with the archive.
    if (source) zip_source_free(source);
    ADD_FAILURE() << "not a zip";
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    // The buffer is sized from the entry's stat, so one zip_fread reads the whole entry.
    std::string content(stat.size, '\0');
    auto* file = zip_fopen_index(archive, index, 0);
    zip_fread(file, content.data(), stat.size);
    zip_fclose(file);
    out.emplace_back(stat.name, std::move(content));
  }
  zip_discard(archive);
  return out;
}

TEST(DocumentFiles, TheCdrIsAZipOfTheAcceptance) {
  struct Case {
    SaleTicket document;
    std::string entry, description;
  };
  // The expected entry name and acceptance wording for each document type.
  const std::vector<Case> cases{
      {factura(), "R-20999123458-01-F001-00000001.xml", "La Factura numero F001-00000001, ha sido aceptada"},
      {boleta(), "R-20999123458-03-B001-00000012.xml", "La Boleta numero B001-00000012, ha sido aceptada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto zip = cdrZipStandIn(c.document);
    // A failed zip ends this case, with libzip's message printed.
    ASSERT_TRUE(zip.has_value()) << zip.error();
    auto entries = unzip(*zip);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, c.entry);
    const auto& xml = entries[0].second;
    EXPECT_NE(xml.find("<cbc:ResponseCode>0</cbc:ResponseCode>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<cbc:Description>" + c.description + "</cbc:Description>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<cbc:ReferenceID>" + c.document.number + "</cbc:ReferenceID>"), std::string::npos);
    // Asked twice, the same receipt.
    EXPECT_EQ(cdrZipStandIn(c.document).value(), *zip);
  }
}

// --- The printed document ----------------------------------------------------------------------

// The page sizes the PDF declares, one per page.
std::vector<std::string> mediaBoxes(const std::string& pdf) {
  std::vector<std::string> out;
  // Captures the numbers between "/MediaBox [" and "]", allowing an optional space inside each
  // bracket. The lazy match keeps a trailing space out of the capture.
  static const std::regex box(R"(/MediaBox \[ ?([0-9. ]+?) ?\])");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), box); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

using qm::testing::havePdfToText;
using qm::testing::pdfText;

TEST(SaleDocumentPdf, A4AndA5ShowTheSameDocument) {
  struct Case {
    PaperSize paper;
    std::string box;
  };
  // Page boxes in PDF points, A4 595 × 842 and A5 420 × 595; each paper must give exactly one
  // page.
  for (const auto& c : {Case{PaperSize::A4, "0 0 595 842"}, Case{PaperSize::A5, "0 0 420 595"}}) {
    SCOPED_TRACE(c.box);
    auto pdf = renderSaleDocumentPdf(factura(), c.paper);
    ASSERT_TRUE(pdf.has_value()) << pdf.error();
    ASSERT_EQ(pdf->rfind("%PDF", 0), 0u);
    EXPECT_EQ(mediaBoxes(*pdf), std::vector<std::string>{c.box});
    // Without pdftotext, only the PDF header and page size are checked.
    if (!havePdfToText()) continue;
    auto text = pdfText(*pdf);
    for (const char* expected :
         {"R.U.C. N° 20999123458", "FACTURA ELECTRÓNICA", "F001-00000001", "Hermanos Díaz & Cía <Norte>", "20999543210",
          "S/ 44.00", "IGV (18%)", "SON: CUARENTA Y CUATRO CON 00/100 SOLES",
          "Representación impresa de la FACTURA ELECTRÓNICA", "Página 1 de 1"})
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // Reported as a skip only after both papers have passed their tool-free checks.
  if (!havePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
}

TEST(SaleDocumentPdf, ACreditSaleListsItsInstalmentsAndANotaHasNoQr) {
  if (!havePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  auto credit = boleta();
  credit.credit = true;
  credit.dueDate = "2027-01-31";
  // A 4.00 advance and instalments of 20.00 + 20.00 leave 40.00 pending out of the 44.00 total.
  credit.payments = {{"Efectivo", dec("4.00")}};
  credit.instalments = {{"2027-01-31", dec("20.00")}, {"2027-02-28", dec("20.00")}};
  auto text = pdfText(renderSaleDocumentPdf(credit, PaperSize::A4).value());
  for (const char* expected : {"Crédito", "Fecha de vencimiento: 31/01/2027", "Monto neto pendiente de pago: S/ 40.00",
                               "02 28/02/2027 S/ 20.00", "Adelanto: S/ 4.00"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  auto nota = factura();
  nota.type = 'N';
  nota.number = "N001-00000003";
  // A nota de venta is internal and must not call itself a printed representation.
  text = pdfText(renderSaleDocumentPdf(nota, PaperSize::A5).value());
  EXPECT_NE(text.find("NOTA DE VENTA"), std::string::npos) << text;
  EXPECT_NE(text.find("Documento interno sin valor tributario"), std::string::npos) << text;
  EXPECT_EQ(text.find("Representación impresa"), std::string::npos) << text;
}

TEST(SaleDocumentPdf, LongDocumentsContinueOnMorePages) {
  auto t = factura();
  t.lines.clear();
  // Eighty lines of 0.55 keep the total at 44.00, and gravada and igv are set to sum to it.
  for (int i = 1; i <= 80; ++i) t.lines.push_back(item(fmt::format("Producto {:02}", i), "1", "0.55", "0.55", "0.08"));
  t.gravada = dec("37.20");
  t.igv = dec("6.80");
  for (auto paper : {PaperSize::A4, PaperSize::A5}) {
    auto pdf = renderSaleDocumentPdf(t, paper);
    ASSERT_TRUE(pdf.has_value()) << pdf.error();
    // The number of MediaBox entries is taken as the page count, and a long document must fill at
    // least two.
    auto pages = mediaBoxes(*pdf).size();
    ASSERT_GE(pages, 2u);
    if (!havePdfToText()) continue;
    // The page bounds make pdfText extract a single page.
    auto last = static_cast<int>(pages);
    auto first = pdfText(*pdf, 1, 1);
    auto end = pdfText(*pdf, last, last);
    auto all = pdfText(*pdf);
    // Every line printed once; the page numbers count the real pages; the totals close the last.
    for (int i = 1; i <= 80; ++i) EXPECT_EQ(count(all, fmt::format("Producto {:02}", i)), 1u) << i;
    EXPECT_NE(first.find("Producto 01"), std::string::npos);
    EXPECT_EQ(first.find("Producto 80"), std::string::npos);
    EXPECT_NE(first.find(fmt::format("Página 1 de {}", pages)), std::string::npos) << first;
    EXPECT_NE(end.find(fmt::format("Página {} de {}", pages, pages)), std::string::npos) << end;
    EXPECT_NE(end.find("IMPORTE TOTAL S/ 44.00"), std::string::npos) << end;
    // The totals appear only on the last page.
    EXPECT_EQ(first.find("IMPORTE TOTAL"), std::string::npos);
    // Each page repeats who issued it, and each page of lines the column headings.
    for (int page = 1; page <= last; ++page) {
      auto text = pdfText(*pdf, page, page);
      EXPECT_NE(text.find("R.U.C. N° 20999123458"), std::string::npos) << text;
      // Only pages that show lines must repeat the column headings.
      if (text.find("Producto") != std::string::npos) {
        EXPECT_NE(text.find("CANT. UNID. DESCRIPCIÓN P. UNIT. IMPORTE"), std::string::npos) << text;
      }
    }
  }
  // Reported as a skip only after both papers have passed their tool-free checks.
  if (!havePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
}

}  // namespace

}  // namespace qm::sandbox::sales
