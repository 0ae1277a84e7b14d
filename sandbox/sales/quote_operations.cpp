/*
 * Creates quotes (proformas) and hands them back as detail JSON, a branch list and a ticket PDF,
 * all behind the same sales permission. createQuote first judges the request on its own in
 * readRequest and readItem. Then, in one transaction, it resolves the customer and each catalogue
 * product, numbers the quote with the next per-company tid, and writes the quotes row and its
 * quote_items. quoteRow is the access gate for reading: the company is checked in the query, and
 * the branch is checked when the quote has one. quoteTicket rebuilds a SaleTicket from the stored
 * row and items so the sales ticket renderer can print it.
 */
#include "sandbox/sales/quote_operations.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/shared/base64.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/catalog/stock_ledger.hpp"
#include "sandbox/core/sessions.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/sales/issued_documents.hpp"
#include "sandbox/sales/sale_fields.hpp"
#include "sandbox/sales/sales_ticket.hpp"

namespace qm::sandbox {

namespace {

using Json = nlohmann::json;
using sales::allDigits;
using sales::amountOf;
using sales::fieldText;
using sales::kCent;
using sales::upperAscii;

// Quotes belong to the sales module: whoever may sell may quote.
Access quoting() {
  return Access::permission({1, 15, 16, 17});
}

constexpr const char* kQuoteNotFound = "Proforma no encontrada";

// One line as sent, later completed from the catalogue: createQuote fills the unit and affectation
// left empty by the request before the row is written.
struct QuoteItem {
  std::int64_t pid = 0;  // 0: a service not in the catalogue
  std::string name;
  std::string code;
  std::string unit;         // empty: the product's
  std::string affectation;  // empty: the product's
  Decimal quantity;
  Decimal price;  // unit value, without IGV for taxed lines
  Decimal rate;   // IGV rate in percent
  Decimal subtotal;
  Decimal tax;
};

struct QuoteRequest {
  std::optional<std::int64_t> customerId;
  std::string name, numdoc, docType, address;  // as written on the quote, when sent
  Decimal subtotal, tax, total;
  std::string currency = "PEN";
  std::string notes;
  std::string date;  // empty: today
  std::vector<QuoteItem> items;
};

std::expected<QuoteItem, std::string> readItem(const Json& row, std::size_t index) {
  // Positions are counted from 1 in messages, so the first row reads "ítem 1".
  auto position = fmt::format("ítem {}", index + 1);
  if (!row.is_object()) return std::unexpected("Ítem no válido: " + position);
  QuoteItem item;
  auto pid = fieldText(row, "pid");
  if (!pid.empty()) {
    // At most 18 digits always fits a signed 64-bit integer, so stoll cannot overflow; an empty
    // pid leaves 0, a service outside the catalogue.
    if (!allDigits(pid) || pid.size() > 18) return std::unexpected("Producto no válido en el " + position);
    item.pid = std::stoll(pid);
  }
  item.name = fieldText(row, "product_name");
  // product_name wins over product, and product_code wins over code.
  if (item.name.empty()) item.name = fieldText(row, "product");
  if (item.name.empty()) return std::unexpected("Falta la descripción del " + position);
  item.code = fieldText(row, "product_code");
  if (item.code.empty()) item.code = fieldText(row, "code");
  item.unit = fieldText(row, "unit");
  item.affectation = fieldText(row, "idtipoafectacion");
  auto quantity = amountOf(row, "qty");
  // Zero, negative or unreadable quantities are refused; accepted ones are rounded to three
  // decimals.
  if (!quantity || *quantity <= Decimal{}) return std::unexpected("Cantidad no válida en el " + position);
  item.quantity = r3(*quantity);
  auto price = amountOf(row, "price");
  auto rate = amountOf(row, "tax");
  auto subtotal = amountOf(row, "subtotal");
  auto tax = amountOf(row, "totaltax");
  // Price, rate, subtotal and line tax must all read as amounts and none may be negative; zero is
  // allowed, e.g. for an exonerated line with tax 0.
  if (!price || !rate || !subtotal || !tax || *price < Decimal{} || *rate < Decimal{} || *subtotal < Decimal{} ||
      *tax < Decimal{})
    return std::unexpected("Importes no válidos en el " + position);
  item.price = *price;
  item.rate = *rate;
  item.subtotal = *subtotal;
  item.tax = *tax;
  return item;
}

// The request as sent, judged on its own; the customer and products are judged in the transaction.
std::expected<QuoteRequest, std::string> readRequest(const Call& call) {
  const auto& body = call.body;
  QuoteRequest r;
  auto customer = fieldText(body, "customer_id");
  // An empty or "0" customer_id means no customer was picked; createQuote then falls back to the
  // company's default customer.
  if (!customer.empty() && customer != "0") {
    if (!allDigits(customer) || customer.size() > 18) return std::unexpected("Cliente no encontrado");
    r.customerId = std::stoll(customer);
  }
  r.name = fieldText(body, "customer_name");
  r.numdoc = fieldText(body, "customer_numdoc");
  r.docType = fieldText(body, "customer_iddoc");
  r.address = fieldText(body, "customer_address");

  auto total = amountOf(body, "total");
  auto subtotal = amountOf(body, "subtotal");
  auto tax = amountOf(body, "tax");
  // An empty total field is refused outright, as is a negative or unreadable one.
  if (!total || *total < Decimal{} || fieldText(body, "total").empty()) return std::unexpected("Total no válido");
  if (!subtotal || !tax || *subtotal < Decimal{} || *tax < Decimal{}) return std::unexpected("Totales no válidos");
  r.total = r2(*total);
  r.subtotal = r2(*subtotal);
  r.tax = r2(*tax);
  // The total also holds exonerated and unaffected amounts, so it can only be larger.
  if (r.subtotal + r.tax > r.total + kCent)
    return std::unexpected(fmt::format("El subtotal ({}) más el IGV ({}) superan el total ({})", r.subtotal.toString(2),
                                       r.tax.toString(2), r.total.toString(2)));

  r.currency = upperAscii(fieldText(body, "currency"));
  if (r.currency.empty()) r.currency = upperAscii(fieldText(body, "moneda"));
  // currency is tried before moneda; an empty value or the symbol "S/" both mean PEN, and only
  // PEN, USD and EUR pass.
  if (r.currency.empty() || r.currency == "S/") r.currency = "PEN";
  if (r.currency != "PEN" && r.currency != "USD" && r.currency != "EUR") return std::unexpected("Moneda no válida");
  r.notes = fieldText(body, "notes");
  r.date = fieldText(body, "invoicedate");
  if (!r.date.empty() && !parseDate(r.date)) return std::unexpected("Fecha no válida");

  // A form carries the items as JSON text; a JSON body may carry the array itself.
  Json items;
  if (auto it = body.find("items"); it != body.end() && it->is_array()) {
    items = *it;
  } else if (auto text = fieldText(body, "items"); !text.empty()) {
    // Parsing without exceptions yields a discarded value on bad text, which is reported as
    // invalid JSON.
    items = Json::parse(text, nullptr, false);
    if (items.is_discarded()) return std::unexpected("Los ítems no son un JSON válido");
  }
  // Items that are absent, an empty array, or JSON of another kind all get the same refusal.
  if (!items.is_array() || items.empty()) return std::unexpected("Agrega al menos un producto");
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto item = readItem(items[i], i);
    // The first bad row stops the read with its own message.
    if (!item) return std::unexpected(item.error());
    r.items.push_back(std::move(*item));
  }
  return r;
}

// POST /quote_create
Reply createQuote(Call& call) {
  const auto& user = call.user();
  auto request = readRequest(call);
  // Request errors answer 422 before any transaction starts; the error from branchOf is returned
  // as is.
  if (!request) return fail(422, request.error());
  auto branch = branchOf(call);
  if (!branch) return branch.error();

  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    // r refers to the request itself, so the catalogue defaults filled in below are the ones
    // written to quote_items.
    auto& r = *request;
    // The customer as the quote shows it: the record's, unless the request wrote it otherwise.
    Json customer =
        r.customerId
            ? selectOne(db, "SELECT id, name, numdoc, tipodoc, address FROM customers WHERE id = ? AND idempresa = ?",
                        *r.customerId, user.companyId)
            : selectOne(db,
                        "SELECT id, name, numdoc, tipodoc, address FROM customers WHERE idempresa = ?"
                        " AND (def = 1 OR numdoc = '00000000') ORDER BY def DESC, id LIMIT 1",
                        user.companyId);
    // Only a named customer that is missing is an error; when none was named and the company has
    // no default customer, the quote is stored without csd.
    if (r.customerId && customer.is_null()) return fail(422, "Cliente no encontrado");
    // Each customer field takes the sent text, else the stored column, else the fallback; e.g.
    // with no name sent and no customer row, the name is "CLIENTES VARIOS".
    auto written = [&](const std::string& sent, std::string_view column, std::string fallback = {}) {
      if (!sent.empty()) return sent;
      auto stored = textOf(customer, column);
      return stored.empty() ? fallback : stored;
    };
    auto name = written(r.name, "name", "CLIENTES VARIOS");
    auto numdoc = written(r.numdoc, "numdoc");
    auto docType = written(r.docType, "tipodoc");
    auto address = written(r.address, "address");

    for (auto& item : r.items) {
      if (item.pid == 0) {
        // Not in the catalogue: a service typed at the counter.
        if (item.unit.empty()) item.unit = "ZZ";
        // A typed service with a positive IGV rate is taxed ("10"); otherwise it is exonerated
        // ("20").
        if (item.affectation.empty()) item.affectation = item.rate > Decimal{} ? "10" : "20";
        continue;
      }
      auto product = selectOne(db, "SELECT unit, idtipoafectacion FROM products WHERE pid = ? AND idempresa = ?",
                               item.pid, user.companyId);
      // A pid outside the caller's company ends the transaction with 422 before anything is
      // written.
      if (product.is_null()) return fail(422, "Producto no encontrado: " + item.name);
      if (item.unit.empty()) item.unit = textOf(product, "unit");
      if (item.affectation.empty()) item.affectation = textOf(product, "idtipoafectacion");
    }

    auto last = selectOne(db, "SELECT MAX(tid) AS n FROM quotes WHERE idempresa = ?", user.companyId);
    // tid counts per company, not per branch, and is read in the same transaction as the insert: a
    // company with no quotes starts at 1, and one whose highest is 41 gets 42.
    auto tid = (last["n"].is_number() ? last["n"].get<std::int64_t>() : std::int64_t{0}) + 1;
    // NULLIF stores csd and eid as NULL when they are 0. The date defaults to today in Lima, while
    // created_at is always now in Lima.
    auto id = insert(
        db,
        "INSERT INTO quotes(idempresa, loc_id, tid, csd, customer_name, customer_doc, customer_tipodoc,"
        " customer_address, invoicedate, created_at, currency, subtotal, tax, total, notes, eid)"
        " VALUES(?, ?, ?, NULLIF(?, 0), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULLIF(?, 0))",
        user.companyId, *branch, tid, customer.is_null() ? std::int64_t{0} : customer["id"].get<std::int64_t>(), name,
        numdoc, docType, address, r.date.empty() ? formatDate(todayInLima()) : r.date, formatDateTime(nowInLima()),
        r.currency, r.subtotal.toString(2), r.tax.toString(2), r.total.toString(2), r.notes, user.employeeId);
    for (const auto& item : r.items)
      run(db,
          "INSERT INTO quote_items(quote_id, pid, product_name, product_code, unit, qty, price, tax, idtipoafectacion,"
          " subtotal, totaltax) VALUES(?, NULLIF(?, 0), ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          id, item.pid, item.name, item.code, item.unit, catalog::quantityText(item.quantity),
          catalog::amountText(item.price), catalog::amountText(item.rate), item.affectation,
          catalog::amountText(item.subtotal), catalog::amountText(item.tax));
    // id and tid are sent both inside data and at the top level of the reply.
    return ok(Json{{"id", id}, {"tid", tid}}, fmt::format("Proforma PF-{} registrada correctamente", tid))
        .with("id", id)
        .with("tid", tid);
  });
}

// The quote `id` when the caller may see it: one of their company's, from a branch they may use.
std::expected<Json, Reply> quoteRow(SQLite::Database& db, const Session& user, std::int64_t id) {
  auto row = selectOne(db, "SELECT * FROM quotes WHERE id = ? AND idempresa = ?", id, user.companyId);
  // A quote with no loc_id skips the branch check, so any user of the company may see it.
  if (row.is_null() || (row["loc_id"].is_number() && !mayUseBranch(db, user, row["loc_id"].get<std::int64_t>())))
    return std::unexpected(fail(404, kQuoteNotFound));
  return row;
}

Json itemsOf(SQLite::Database& db, std::int64_t id) {
  // A NULL pid comes back as 0, matching the convention for services typed at the counter.
  return selectAll(db,
                   "SELECT COALESCE(pid, 0) AS pid, product_name, product_code, price, qty, unit, tax,"
                   " idtipoafectacion, totaltax, subtotal FROM quote_items WHERE quote_id = ? ORDER BY id",
                   id);
}

// GET /quote_details?id=
Reply quoteDetail(Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta la proforma");
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto row = quoteRow(db, call.user(), *id);
    if (!row) return row.error();
    const auto& q = *row;
    Json data{{"id", q["id"]},
              {"tid", q["tid"]},
              {"csd", q["csd"]},
              {"name", q["customer_name"]},
              {"numdoc", q["customer_doc"]},
              {"address", q["customer_address"]},
              {"idtipodoc", q["customer_tipodoc"]},
              {"notes", q["notes"]},
              {"multi", q["currency"] == "USD" ? 1 : 0},
              {"moneda", q["currency"]},
              {"invoicedate", q["invoicedate"]},
              {"created_at", q["created_at"]},
              {"subtotal", q["subtotal"]},
              {"tax", q["tax"]},
              {"total", q["total"]},
              {"status", q["status"]},
              {"items", itemsOf(db, *id)}};
    return ok(std::move(data)).with("status", "Success");
  });
}

// GET /quotes: the quotes of the request's branch, newest first.
Reply listQuotes(Call& call) {
  auto branch = branchOf(call);
  if (!branch) return branch.error();
  auto rows = call.storage.read([&](SQLite::Database& db) {
    // Only the branch named by the request is listed, highest tid first; customer_doc is sent
    // twice, once under the name customer_taxid.
    return selectAll(db,
                     "SELECT id, tid, invoicedate, created_at, customer_name, customer_doc AS customer_taxid,"
                     " csd, customer_doc, customer_address, customer_tipodoc AS idtipodoc, subtotal, tax, total,"
                     " CASE currency WHEN 'USD' THEN 1 ELSE 0 END AS multi, currency AS moneda, status, notes"
                     " FROM quotes WHERE idempresa = ? AND loc_id = ? ORDER BY tid DESC",
                     call.user().companyId, *branch);
  });
  return ok(Json{{"data", std::move(rows)}});
}

// The quote as its ticket shows it. The lines carry the price with IGV, as the customer pays it.
sales::SaleTicket quoteTicket(SQLite::Database& db, const Session& user, const Json& q) {
  sales::SaleTicket t;
  // Quotes without a branch take the heading of the user's own branch.
  auto branch = q["loc_id"].is_number() ? q["loc_id"].get<std::int64_t>() : user.branchId;
  sales::fillIssuer(db, user.companyId, branch, t);
  t.type = 'Q';
  // tid is printed as its JSON text, so tid 7 reads "PF-7".
  t.number = "PF-" + q["tid"].dump();
  t.issuedAt = textOf(q, "created_at");
  t.currencyCode = textOf(q, "currency");
  t.currencySymbol = sales::currencySymbol(t.currencyCode);
  t.customerName = textOf(q, "customer_name");
  t.customerDoc = textOf(q, "customer_doc");
  t.customerDocType = textOf(q, "customer_tipodoc");
  t.customerAddress = textOf(q, "customer_address");
  t.notes = textOf(q, "notes");
  auto id = q["id"].get<std::int64_t>();
  Decimal exonerated, unaffected;
  for (const auto& item : itemsOf(db, id)) {
    sales::TicketLine line;
    auto quantity = cash::moneyOf(item["qty"]);
    // Three fixed decimals always contain a point, so trimming the zeros and then the point turns
    // "2.500" into "2.5" and "3.000" into "3".
    line.quantity = r3(quantity).toString(3);
    while (line.quantity.back() == '0') line.quantity.pop_back();
    if (line.quantity.back() == '.') line.quantity.pop_back();
    line.description = textOf(item, "product_name");
    line.unit = textOf(item, "unit");
    line.code = textOf(item, "product_code");
    line.affectation = textOf(item, "idtipoafectacion");
    line.unitValue = cash::moneyOf(item["price"]);
    line.tax = cash::moneyOf(item["totaltax"]);
    auto net = cash::moneyOf(item["subtotal"]);
    line.amount = r2(net + line.tax);
    // The printed unit price includes IGV, to six decimals; e.g. net 100.00, tax 18.00 and qty 3
    // give 39.333333, while the amount is 118.00. A zero quantity prints a zero price.
    line.unitPrice = quantity > Decimal{} ? r6((net + line.tax) / quantity) : Decimal{};
    auto rate = cash::moneyOf(item["tax"]);
    // Taxed means a two-character code starting with '1'; the IGV rate shown comes from the last
    // taxed line with a positive rate.
    bool taxed = line.affectation.size() == 2 && line.affectation[0] == '1';
    if (taxed && rate > Decimal{}) t.igvRate = rate.round(0) == rate ? rate.toString(0) : rate.toString(2);
    // Untaxed lines with code "20" count as exonerated; every other untaxed code, including an
    // empty one, counts as unaffected.
    if (!taxed) (line.affectation == "20" ? exonerated : unaffected) += net;
    t.lines.push_back(std::move(line));
  }
  t.gravada = cash::moneyOf(q["subtotal"]);
  t.igv = cash::moneyOf(q["tax"]);
  t.total = cash::moneyOf(q["total"]);
  // The quote keeps only the taxed base: the rest of the total is split between exonerated and
  // unaffected as its lines are.
  auto untaxed = std::max(Decimal{}, t.total - t.gravada - t.igv);
  auto lines = exonerated + unaffected;
  // E.g. total 150.00, base 100.00 and IGV 18.00 leave 32.00 untaxed; with exonerated lines of 10
  // and unaffected lines of 30, exonerada is 8.00 and inafecta 24.00. With no untaxed lines at
  // all, the whole remainder is shown as exonerada.
  t.exonerada = lines.isZero() ? untaxed : mulDiv(untaxed, exonerated, lines, 2);
  t.inafecta = untaxed - t.exonerada;
  if (q["eid"].is_number())
    t.seller = textOf(selectOne(db, "SELECT name FROM employees WHERE id = ?", q["eid"].get<std::int64_t>()), "name");
  return t;
}

// GET /quote_ticket?id=
Reply quoteTicketPdf(Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(422, "Falta la proforma");
  auto ticket = call.storage.read([&](SQLite::Database& db) -> std::expected<sales::SaleTicket, Reply> {
    auto row = quoteRow(db, call.user(), *id);
    if (!row) return std::unexpected(row.error());
    return quoteTicket(db, call.user(), *row);
  });
  if (!ticket) return ticket.error();
  // The PDF is rendered after the read completes, outside the storage access.
  auto pdf = sales::renderQuoteTicketPdf(*ticket);
  if (!pdf) return fail(500, "No se pudo generar el ticket");
  // The file name carries the printed number, e.g. "proforma-PF-7.pdf".
  return ok(nullptr, "OK").with("ticket", base64Encode(*pdf)).with("name", "proforma-" + ticket->number + ".pdf");
}

}  // namespace

// Every quote route shares the permission set from quoting().
void registerQuoteOperations(Registry& registry) {
  registry.post("/quote_create", quoting(), createQuote);
  registry.get("/quote_details", quoting(), quoteDetail);
  registry.get("/quotes", quoting(), listQuotes);
  registry.get("/quote_ticket", quoting(), quoteTicketPdf);
}

}  // namespace qm::sandbox
