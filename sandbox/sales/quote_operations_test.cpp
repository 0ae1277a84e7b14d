/*
 * Exercises the quote endpoints through a sandbox server as a cashier signed in to the demo
 * company's main branch. Quotes are created by POSTing a form whose items travel as JSON text. The
 * tests then check the per-company numbering, the detail and list answers, and the fields each
 * refused request names. They also check that stock, movements, invoices, transactions, account
 * balances and cobros are untouched, and that quotes of another company or branch answer 404. The
 * PDF ticket's text is checked when pdftotext is available.
 */
#include "sandbox/sales/quote_operations.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "client/shared/base64.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

namespace {

using testing::json;
using Json = nlohmann::json;

// Demo data: product 1 "Aceite vegetal 1 L" (9.50 with IGV, 48 in stock at warehouse 1), 6 a book
// (25.00, unaffected); customer 2 holds a DNI.
Json oil(int qty) {
  // 9.50 with IGV: 8.050847… net and 1.449152… IGV per bottle, unrounded as the sale screen sends them.
  auto q = static_cast<double>(qty);
  // For qty 2 the line carries subtotal 16.101694915… and totaltax 2.898305084…, which the detail
  // answer gives back as "16.101695" and "2.898305".
  return Json{{"pid", 1},
              {"product_name", "Aceite vegetal 1 L"},
              {"product_code", "P0001"},
              {"qty", qty},
              {"price", 8.050847457627118},
              {"tax", 18},
              {"subtotal", 8.050847457627118 * q},
              {"totaltax", 1.4491525423728813 * q}};
}

Json book() {
  // The pid goes as the text "6" while oil sends a number; the detail answer returns 6 as a
  // number, so both forms are accepted. With tax 0 the line is stored with affectation "30".
  return Json{{"pid", "6"},
              {"product_name", "Libro de cuentos infantiles"},
              {"product_code", "P0006"},
              {"qty", 1},
              {"price", 25},
              {"tax", 0},
              {"subtotal", 25},
              {"totaltax", 0}};
}

// Items are serialised with dump() because the service takes them as a JSON string. Callers pass
// totals that match their lines: for oil(2) plus the book, 16.10 + 2.90 is the 19.00 the ticket
// shows, and adding the book's 25.00 gives 44.00.
httplib::Params form(const Json& items, const std::string& total, const std::string& subtotal, const std::string& tax) {
  return {{"customer_id", "2"},   {"total", total},           {"subtotal", subtotal},
          {"tax", tax},           {"notes", "Válida 7 días"}, {"invoicedate", "2026-03-10"},
          {"items", items.dump()}};
}

struct QuoteTest : ::testing::Test {
  // Members initialise in declaration order, so the sandbox exists before signIn below uses it to
  // get the cashier's session.
  testing::TestSandbox sandbox{sandboxParts()};
  std::string cashier = sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId);

  httplib::Result create(const httplib::Params& fields) { return sandbox.post("/quote_create", cashier, fields); }
  // EXPECT rather than ASSERT, so a failed create still returns the parsed body and the test goes
  // on to report what follows.
  Json created(const httplib::Params& fields) {
    auto res = create(fields);
    EXPECT_EQ(res->status, 200) << res->body;
    return json(res);
  }
  // The answer to a read the cashier is allowed, which must succeed.
  Json answered(const std::string& path) {
    auto res = sandbox.get(path, cashier);
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    return json(res);
  }
  // What a quote must leave as it was: it is an offer, not a sale.
  Json footprint() {
    // Stock per product and warehouse and account balances are compared row by row; the other
    // tables by row count. Equality before and after shows a quote wrote to none of them.
    return Json{{"stock", sandbox.rows("SELECT pid, warehouse_id, qty FROM product_stock ORDER BY pid, warehouse_id")},
                {"movements", sandbox.rows("SELECT COUNT(*) AS n FROM stock_movements")},
                {"invoices", sandbox.rows("SELECT COUNT(*) AS n FROM invoices")},
                {"transactions", sandbox.rows("SELECT COUNT(*) AS n FROM transactions")},
                {"accounts", sandbox.rows("SELECT id, lastbal FROM accounts ORDER BY id")},
                {"cobros", sandbox.rows("SELECT COUNT(*) AS n FROM cobros")}};
  }
};

TEST_F(QuoteTest, CreatedQuotesAreNumberedListedAndDetailedWithoutMovingAnything) {
  auto before = footprint();
  // The company has no quotes yet, so the first takes tid 1 and the message prints it as PF-1.
  auto first = created(form(Json{oil(2), book()}, "44.00", "16.10", "2.90"));
  EXPECT_EQ(first["tid"], 1);
  EXPECT_EQ(first["message"], "Proforma PF-1 registrada correctamente");
  auto second = created(form(Json{oil(1)}, "9.50", "8.05", "1.45"));
  EXPECT_EQ(second["tid"], 2);
  EXPECT_EQ(second["data"]["tid"], 2);
  // Compared after both creates, so neither quote moved stock, money or debt.
  EXPECT_EQ(footprint(), before);

  // dump() renders the numeric id as the query text, e.g. 1 becomes "1".
  auto detail = answered("/quote_details?id=" + first["id"].dump());
  EXPECT_EQ(detail["status"], "Success");
  const auto& q = detail["data"];
  EXPECT_EQ(q["csd"], 2);
  EXPECT_EQ(q["name"], "María Elena Quispe Huamán");
  EXPECT_EQ(q["numdoc"], "45781236");
  // The document type comes back as text while csd is a number; EXPECT_EQ on JSON compares type as
  // well as value.
  EXPECT_EQ(q["idtipodoc"], "1");
  EXPECT_EQ(q["address"], "Jr. Huánuco 742, La Victoria");
  EXPECT_EQ(q["notes"], "Válida 7 días");
  EXPECT_EQ(q["moneda"], "PEN");
  EXPECT_EQ(q["multi"], 0);
  EXPECT_EQ(q["invoicedate"], "2026-03-10");
  EXPECT_EQ(q["total"], "44.00");
  EXPECT_EQ(q["status"], "pending");
  // The lines as sent (unit and affectation from the catalogue), kept to six decimals.
  EXPECT_EQ(q["items"], (Json{{{"pid", 1},
                               {"product_name", "Aceite vegetal 1 L"},
                               {"product_code", "P0001"},
                               {"price", "8.050847"},
                               {"qty", "2.000"},
                               {"unit", "NIU"},
                               {"tax", "18.00"},
                               {"idtipoafectacion", "10"},
                               {"totaltax", "2.898305"},
                               {"subtotal", "16.101695"}},
                              {{"pid", 6},
                               {"product_name", "Libro de cuentos infantiles"},
                               {"product_code", "P0006"},
                               {"price", "25.00"},
                               {"qty", "1.000"},
                               {"unit", "NIU"},
                               {"tax", "0.00"},
                               {"idtipoafectacion", "30"},
                               {"totaltax", "0.00"},
                               {"subtotal", "25.00"}}}))
      << q["items"].dump(1);

  // The quotes sit one level deeper than in the detail answer: data.data.
  auto list = answered("/quotes")["data"]["data"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["tid"], 2);  // newest first
  EXPECT_EQ(list[1]["tid"], 1);
  EXPECT_EQ(list[1]["customer_name"], "María Elena Quispe Huamán");
  EXPECT_EQ(list[1]["customer_taxid"], "45781236");
  EXPECT_EQ(list[1]["total"], "44.00");
  EXPECT_EQ(list[1]["status"], "pending");

  // Without a customer the quote goes to the walk-in customer; a service typed at the counter
  // has no product behind it.
  auto fields = form(Json{{{"pid", 0},
                           {"product_name", "Instalación"},
                           {"product_code", ""},
                           {"qty", 1},
                           {"price", 50},
                           {"tax", 18},
                           {"subtotal", 50},
                           {"totaltax", 9}}},
                     "59.00", "50.00", "9.00");
  // With customer_id removed, the quote falls to the walk-in customer. The pid 0 line has no
  // catalogue product, so it gets unit "ZZ" where catalogue products get "NIU".
  fields.erase("customer_id");
  auto walkIn = answered("/quote_details?id=" + created(fields)["id"].dump())["data"];
  EXPECT_EQ(walkIn["csd"], demo::kWalkInCustomerId);
  EXPECT_EQ(walkIn["name"], "CLIENTES VARIOS");
  EXPECT_EQ(walkIn["items"][0]["pid"], 0);
  EXPECT_EQ(walkIn["items"][0]["unit"], "ZZ");
}

// Each case starts from the valid two-line form and replaces one field, so the message checked is
// the one that field alone causes. Item numbers in the messages count from 1.
TEST_F(QuoteTest, RefusesWhatIsNotAQuoteAndStoresNothing) {
  struct Case {
    std::string field;
    std::string value;
    std::string message;
  };
  // The last totals case fails because 16.10 + 2.90 = 19.00 is more than the 10.00 total. An empty
  // total is refused, unlike an empty amount inside an item.
  const Case cases[] = {
      {"items", "[]", "Agrega al menos un producto"},
      {"items", "", "Agrega al menos un producto"},
      {"items", "{no es json", "Los ítems no son un JSON válido"},
      {"items", R"([{"pid": 1, "product_name": "", "qty": 1, "price": 1, "subtotal": 1}])",
       "Falta la descripción del ítem 1"},
      {"items", R"([{"pid": 1, "product_name": "Aceite", "qty": 0, "price": 1}])", "Cantidad no válida en el ítem 1"},
      {"items", R"([{"pid": 1, "product_name": "Aceite", "qty": 1, "price": "diez"}])",
       "Importes no válidos en el ítem 1"},
      {"items", R"([{"pid": "A-9", "product_name": "Aceite", "qty": 1, "price": 1}])",
       "Producto no válido en el ítem 1"},
      {"items", R"([{"pid": 999, "product_name": "Fantasma", "qty": 1, "price": 1}])",
       "Producto no encontrado: Fantasma"},
      {"total", "abc", "Total no válido"},
      {"total", "", "Total no válido"},
      {"tax", "-1", "Totales no válidos"},
      {"total", "10.00", "El subtotal (16.10) más el IGV (2.90) superan el total (10.00)"},
      {"customer_id", "999", "Cliente no encontrado"},
      {"invoicedate", "2026-02-30", "Fecha no válida"},
      {"currency", "JPY", "Moneda no válida"},
  };
  for (const auto& c : cases) {
    auto fields = form(Json{oil(2), book()}, "44.00", "16.10", "2.90");
    // httplib::Params is a multimap, so the old value is erased first; emplace alone would add a
    // second value for the same key.
    fields.erase(c.field);
    fields.emplace(c.field, c.value);
    auto res = create(fields);
    EXPECT_EQ(res->status, 422) << c.field << "=" << c.value << ": " << res->body;
    EXPECT_EQ(json(res)["message"], c.message) << c.field << "=" << c.value;
  }
  // No rows at all after fifteen refusals, so a refused quote leaves no header and no partial
  // lines.
  EXPECT_EQ(sandbox.rows("SELECT COUNT(*) AS n FROM quotes")[0]["n"], 0);
  EXPECT_EQ(sandbox.rows("SELECT COUNT(*) AS n FROM quote_items")[0]["n"], 0);
}

TEST_F(QuoteTest, TheTicketIsAPdfOfTheQuoteAndOnlyItsCompanySeesIt) {
  auto id = created(form(Json{oil(2), book()}, "44.00", "16.10", "2.90"))["id"].dump();
  auto answer = answered("/quote_ticket?id=" + id);
  EXPECT_EQ(answer["name"], "proforma-PF-1.pdf");
  // The ticket comes base64-encoded; a decode failure gives an empty optional, and the bytes must
  // begin with the PDF signature.
  auto pdf = base64Decode(answer["ticket"].get<std::string>());
  ASSERT_TRUE(pdf.has_value());
  ASSERT_EQ(pdf->rfind("%PDF", 0), 0u);

  // Another company's quote, and one of the north branch, which the cashier does not work in.
  std::string foreign, north;
  // Rows are written straight to the database because the cashier cannot create quotes for another
  // company or branch. The north quote is in company 1 at branch 2, with tid 2.
  sandbox.server->storage().transaction([&](SQLite::Database& db) {
    db.exec(
        "INSERT INTO companies(id, ruc, razon_social) VALUES(77, '20111111111', 'Otra Empresa S.A.C.');"
        "INSERT INTO locations(id, idempresa, name) VALUES(77, 77, 'Única');");
    foreign = std::to_string(insert(db,
                                    "INSERT INTO quotes(idempresa, loc_id, tid, customer_name, invoicedate, created_at,"
                                    " subtotal, tax, total) VALUES(77, 77, 1, 'X', '2026-01-05', '2026-01-05 10:00:00',"
                                    " '0.00', '0.00', '1.00')"));
    north = std::to_string(insert(db,
                                  "INSERT INTO quotes(idempresa, loc_id, tid, customer_name, invoicedate, created_at,"
                                  " subtotal, tax, total) VALUES(1, 2, 2, 'X', '2026-01-05', '2026-01-05 10:00:00',"
                                  " '0.00', '0.00', '1.00')"));
  });
  // Another company's quote, another branch's ticket and an id that does not exist all give the
  // same 404 and message, so the answer does not reveal which case applied.
  for (const auto& path : {"/quote_ticket?id=" + foreign, "/quote_details?id=" + foreign, "/quote_ticket?id=" + north,
                           std::string("/quote_details?id=999")}) {
    auto res = sandbox.get(path, cashier);
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(json(res)["message"], "Proforma no encontrada") << path;
  }
  // Only the quote created through the API at the main branch is listed; the company's branch-2
  // quote is not.
  EXPECT_EQ(answered("/quotes")["data"]["data"].size(), 1u);  // the north branch's is not listed here
  // The next number of the company follows the highest one it has.
  EXPECT_EQ(created(form(Json{oil(1)}, "9.50", "8.05", "1.45"))["tid"], 3);

  // The skip comes after every API check, so only the text checks depend on the tool being
  // installed.
  if (!std::ifstream("/usr/bin/pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  testing::TempDir dir;
  auto file = (dir.path / "proforma.pdf").string();
  std::ofstream(file, std::ios::binary) << *pdf;
  std::string raw;
  // -layout keeps columns side by side, and "-" sends the text to stdout, which is read through
  // the pipe.
  if (auto* pipe = popen(("/usr/bin/pdftotext -layout '" + file + "' -").c_str(), "r")) {
    char buffer[4096];
    while (auto n = fread(buffer, 1, sizeof buffer, pipe)) raw.append(buffer, n);
    pclose(pipe);
  }
  std::string text;
  // Runs of spaces, newlines and form feeds collapse to one space and leading blanks are dropped,
  // so phrases split by the layout still match as one string.
  for (char c : raw) {
    bool blank = c == ' ' || c == '\n' || c == '\f';
    if (!blank)
      text += c;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  for (const char* expected :
       {"PROFORMA", "PF-1", "RUC 20999123458", "María Elena Quispe Huamán", "45781236", "Aceite vegetal 1 L", "19.00",
        "OP. GRAVADA S/ 16.10", "OP. INAFECTA S/ 25.00", "S/ 44.00", "SON: CUARENTA Y CUATRO CON 00/100 SOLES",
        "Obs.: Válida 7 días", "No válido como comprobante de pago"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // A quote shows no change given, no printed-representation legend, and no exempt-sales line when
  // that amount is zero.
  for (const char* absent : {"Vuelto", "Representación impresa", "OP. EXONERADA"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
}

}  // namespace

}  // namespace qm::sandbox
