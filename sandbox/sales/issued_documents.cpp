/*
 * Serves the printed and electronic forms of an issued sale document. requestedDocument reads the
 * id, refuses any doc_origin, and has loadSaleDocument rebuild a SaleTicket from the invoices row,
 * its items, payments and instalments, checking company and branch access on the way.
 * electronicDocument further keeps only factura and boleta types. Each GET handler renders its
 * form from that ticket and returns it base64-encoded, with a file name built by documentFileStem.
 * fillIssuer, also used for quotes, puts the company and branch heading on the ticket.
 */
#include "sandbox/sales/issued_documents.hpp"

#include <expected>
#include <string>
#include <string_view>

#include "client/shared/base64.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/core/sessions.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/sales/document_files.hpp"
#include "sandbox/sales/sale_fields.hpp"
#include "sandbox/sales/sales_document.hpp"

namespace qm::sandbox::sales {

namespace {

using Json = nlohmann::json;

constexpr const char* kDocumentNotFound = "Comprobante no encontrado";

// "2.000" -> "2", "1.250" -> "1.25".
std::string quantityLabel(const std::string& stored) {
  auto out = stored;
  // Text without a decimal point is returned as is, so the zeros of a whole number such as "20"
  // are kept.
  if (out.find('.') == std::string::npos) return out;
  while (!out.empty() && out.back() == '0') out.pop_back();
  // A point left bare after stripping is dropped too: "2.000" becomes "2." and then "2".
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// The issued sale document `id` as every printed form shows it, when the caller may see it: one of
// their company's, from a branch they may use.
std::expected<SaleTicket, Reply> loadSaleDocument(SQLite::Database& db, const Session& user, std::int64_t id) {
  // The company filter sits in the query, and a document of a branch the caller may not use gets
  // the same 404 as a missing one, so the reply does not tell them apart.
  auto doc = selectOne(db, "SELECT * FROM invoices WHERE id = ? AND idempresa = ?", id, user.companyId);
  if (doc.is_null() || !mayUseBranch(db, user, doc["loc_id"].get<std::int64_t>()))
    return std::unexpected(fail(404, kDocumentNotFound));
  SaleTicket t;
  fillIssuer(db, user.companyId, doc["loc_id"].get<std::int64_t>(), t);
  auto type = textOf(doc, "tipocomprobante");
  // An empty stored type becomes 'N', which electronicDocument then refuses as having no XML or
  // receipt.
  t.type = type.empty() ? 'N' : type[0];
  t.number = textOf(doc, "serie") + "-" + pad8(doc["correlativo"].get<std::int64_t>());
  t.issuedAt = textOf(doc, "issued_at");
  // Falls back to the fecha column when issued_at is empty.
  if (t.issuedAt.empty()) t.issuedAt = textOf(doc, "fecha");
  t.dueDate = textOf(doc, "fecha_vencimiento");
  t.currencyCode = textOf(doc, "currency");
  t.currencySymbol = currencySymbol(t.currencyCode);
  t.customerName = textOf(doc, "customer_name");
  t.customerDoc = textOf(doc, "customer_doc");
  t.customerDocType = textOf(doc, "customer_tipodoc");
  t.customerAddress = textOf(doc, "customer_address");
  if (t.customerName.empty()) {  // documents from before the issue operation kept only the customer
    auto customer = selectOne(db, "SELECT name, numdoc, tipodoc, address FROM customers WHERE id = ?",
                              doc["cid"].get<std::int64_t>());
    t.customerName = textOf(customer, "name");
    t.customerDoc = textOf(customer, "numdoc");
    t.customerDocType = textOf(customer, "tipodoc");
    t.customerAddress = textOf(customer, "address");
  }
  for (const auto& item : selectAll(db,
                                    "SELECT product, unit, qty, price, subtotal, taxrate, product_code,"
                                    " idtipoafectacion, valor_unitario, totaltax FROM invoice_items"
                                    " WHERE invoice_id = ? ORDER BY id",
                                    id)) {
    TicketLine line;
    line.quantity = quantityLabel(textOf(item, "qty"));
    line.description = textOf(item, "product");
    line.unit = textOf(item, "unit");
    line.unitPrice = cash::moneyOf(item["price"]);
    line.amount = cash::moneyOf(item["subtotal"]);
    line.code = textOf(item, "product_code");
    line.affectation = textOf(item, "idtipoafectacion");
    // Lines stored without an affectation code are shown as "10".
    if (line.affectation.empty()) line.affectation = "10";
    line.tax = cash::moneyOf(item["totaltax"]);
    line.unitValue = cash::moneyOf(item["valor_unitario"]);
    if (line.unitValue.isZero()) {  // rows from before the issue operation kept the price alone
      // An unparseable quantity divides by 1; e.g. amount 118, tax 18 and qty "2" give a unit
      // value of 50.000000.
      auto quantity = Decimal::parse(textOf(item, "qty")).value_or(Decimal::fromUnits(1));
      line.unitValue = r6((line.amount - line.tax) / quantity);
    }
    t.lines.push_back(std::move(line));
    auto rate = cash::moneyOf(item["taxrate"]);
    // Each line with a positive rate overwrites igvRate, so the last such line decides it: 18
    // prints as "18", 10.5 as "10.50".
    if (rate > Decimal{}) t.igvRate = rate.round(0) == rate ? rate.toString(0) : rate.toString(2);
  }
  t.gravada = cash::moneyOf(doc["opgravadas"]);
  t.exonerada = cash::moneyOf(doc["opexoneradas"]);
  t.inafecta = cash::moneyOf(doc["opinafectas"]);
  t.exportacion = cash::moneyOf(doc["opexportacion"]);
  t.discount = cash::moneyOf(doc["discount"]);
  t.igv = cash::moneyOf(doc["tax"]);
  t.total = cash::moneyOf(doc["total"]);
  // Only payment_type "credito" marks the sale as on credit.
  t.credit = textOf(doc, "payment_type") == "credito";
  for (const auto& p : selectAll(db, "SELECT metodo, monto FROM invoice_payments WHERE invoice_id = ? ORDER BY id", id))
    t.payments.emplace_back(textOf(p, "metodo"), cash::moneyOf(p["monto"]));
  t.change = cash::moneyOf(doc["vuelto"]);
  // Instalments come in their numero order, while payments and items come in id order.
  for (const auto& c :
       selectAll(db, "SELECT fecha, monto FROM invoice_instalments WHERE invoice_id = ? ORDER BY numero", id))
    t.instalments.emplace_back(textOf(c, "fecha"), cash::moneyOf(c["monto"]));
  t.hash = textOf(doc, "hash");
  t.notes = textOf(doc, "notes");
  // The seller is looked up only when eid holds a number.
  if (doc["eid"].is_number())
    t.seller = textOf(selectOne(db, "SELECT name FROM employees WHERE id = ?", doc["eid"].get<std::int64_t>()), "name");
  return t;
}

// The document a rendering request names: `id`, and `doc_origin` empty for a sale. Credit and
// debit notes ("nc", "nd") are not issued by the sandbox, so none is ever found.
std::expected<SaleTicket, Reply> requestedDocument(Call& call) {
  auto id = call.integer("id");
  if (!id) return std::unexpected(fail(422, "Falta el comprobante"));
  // After the id check, any non-empty doc_origin answers 404 without touching the store.
  if (!trimmed(call.text("doc_origin", "")).empty()) return std::unexpected(fail(404, kDocumentNotFound));
  // The lookup runs inside a read of the storage, and its 404 passes back unchanged.
  return call.storage.read([&](SQLite::Database& db) { return loadSaleDocument(db, call.user(), *id); });
}

// A nota de venta never reaches SUNAT: it has neither signed XML nor receipt.
std::expected<SaleTicket, Reply> electronicDocument(Call& call) {
  auto document = requestedDocument(call);
  // A failed lookup passes through untouched; only a found document of another type is refused
  // with 422.
  if (document && document->type != 'F' && document->type != 'B')
    return std::unexpected(fail(422, "La nota de venta no tiene XML ni CDR"));
  return document;
}

}  // namespace

// GET /ticket?id=&doc_origin=
Reply documentTicket(Call& call) {
  auto document = requestedDocument(call);
  // A missing id (422) or an unseen document (404) is returned as is, before any rendering.
  if (!document) return document.error();
  auto pdf = renderSaleTicketPdf(*document);
  if (!pdf) return fail(500, "No se pudo generar el ticket");
  return ok(nullptr, "OK").with("ticket", base64Encode(*pdf));
}

// GET /invoice_pdf?id=&doc_origin=&paper_size=A4|A5 (A4 when absent)
Reply documentPdf(Call& call) {
  // Paper size is trimmed and upper-cased, so " a5 " picks A5, and an absent one means A4.
  auto paper = upperAscii(trimmed(call.text("paper_size", "")));
  if (!paper.empty() && paper != "A4" && paper != "A5") return fail(422, "Tamaño de papel no válido");
  auto document = requestedDocument(call);
  if (!document) return document.error();
  auto pdf = renderSaleDocumentPdf(*document, paper == "A5" ? PaperSize::A5 : PaperSize::A4);
  if (!pdf) return fail(500, "No se pudo generar el PDF");
  return ok(nullptr, "OK").with("pdf", base64Encode(*pdf)).with("name", documentFileStem(*document) + ".pdf");
}

// GET /invoice_xml?id=&doc_origin=
Reply documentXml(Call& call) {
  auto document = electronicDocument(call);
  if (!document) return document.error();
  return ok(nullptr, "OK")
      .with("file", base64Encode(signedXmlStandIn(*document)))
      .with("name", documentFileStem(*document) + ".xml");
}

// GET /invoice_cdr?id=&doc_origin=
Reply documentCdr(Call& call) {
  auto document = electronicDocument(call);
  if (!document) return document.error();
  auto zip = cdrZipStandIn(*document);
  if (!zip) return fail(500, "No se pudo generar el CDR");
  // The receipt's zip is named after the document with an "R-" prefix.
  return ok(nullptr, "OK").with("file", base64Encode(*zip)).with("name", "R-" + documentFileStem(*document) + ".zip");
}

void fillIssuer(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId, SaleTicket& t) {
  auto company = selectOne(db, "SELECT * FROM companies WHERE id = ?", companyId);
  auto branch = selectOne(db, "SELECT address, phone, email, codlocal FROM locations WHERE id = ?", branchId);
  t.tradeName = textOf(company, "ncomercial");
  t.legalName = textOf(company, "razon_social");
  t.ruc = textOf(company, "ruc");
  t.address = textOf(branch, "address");
  // Address, phone and email each fall back to the company's value on their own, while the branch
  // code comes only from the branch.
  if (t.address.empty()) t.address = textOf(company, "direccion");
  t.phone = textOf(branch, "phone");
  if (t.phone.empty()) t.phone = textOf(company, "telefono");
  t.email = textOf(branch, "email");
  if (t.email.empty()) t.email = textOf(company, "email");
  t.branchCode = textOf(branch, "codlocal");
}

}  // namespace qm::sandbox::sales
