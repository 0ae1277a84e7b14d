/*
 * Drives GET /sync end to end against a seeded sandbox. The fixture signs in a cashier and the
 * owner at the main branch and fetches the answer with an X-Location header. The tests then check
 * the shape of every list, how text is escaped, which series and stock belong to each branch, and
 * how issued documents and an opened cash show up. State changes only through direct SQL via
 * sandbox.exec or through real requests made before syncing, so each check reads what the service
 * derives from the stored rows.
 */
#include "sandbox/sync/sync_operations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/shared/dates.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

namespace {

using testing::bearer;
using testing::json;
using testing::rest;
using Json = nlohmann::json;

// A delivery (service 8, 5.00 with IGV) sold to the walk-in customer with boleta series B001 (1),
// paid in cash; offline it carries its own number and time.
Json deliverySale(const std::string& key) {
  // The unit price is the 5.00 total without the 18% IGV: 5.00 / 1.18 = 4.237288. Rounded, that
  // gives the 4.24 taxed base (opgravadas), and 5.00 - 4.24 = 0.76 is the tax.
  Json line{{"pid", 8},
            {"product_name", "Delivery a domicilio"},
            {"tipo", "S"},
            {"quantity", 1},
            {"product_price", "4.237288"},
            {"taxrate", "18.00"},
            {"idtipoafectacion", "10"},
            {"unit", "ZZ"},
            {"totaltax", "0.76"},
            {"totaldiscount", "0.00"},
            {"subtotal", "5.00"}};
  // The offline fields isOffline, correlativo and fecha are added by the caller. invoicedate is
  // today in Lima, so an online sale counts in today's figures.
  return Json{{"idempotency_key", key},
              {"customer_id", ""},
              {"numdoc", "00000000"},
              {"nombre", "CLIENTES VARIOS"},
              {"idtipodoc", "0"},
              {"idserie", "1"},
              {"tipocomp", "B"},
              {"total", "5.00"},
              {"after_disc", "0.00"},
              {"pterms", "1"},
              {"opgravadas", "4.24"},
              {"opexoneradas", "0.00"},
              {"opinafectas", "0.00"},
              {"opexportacion", "0.00"},
              {"moneda", "PEN"},
              {"tc", "1.00"},
              {"invoicedate", formatDate(todayInLima())},
              {"items", Json::array({line})},
              {"pagos", Json::array({Json{{"metodo", "Efectivo"}, {"monto_pagado", 5.0}}})}};
}

// The element of a list whose `key` is `value`; null when none.
Json findBy(const Json& list, const std::string& key, const Json& value) {
  // Compares with Json equality, so an integer value matches the number 8 but not the string "8".
  // Rows lacking the key yield null and never match a non-null value.
  for (const auto& row : list)
    if (row.value(key, Json()) == value) return row;
  // The null copy still answers operator[] with null, so a missing element fails the later EXPECT
  // instead of crashing the test.
  return nullptr;
}

// Members are initialised in declaration order, so the sandbox exists before both sign-ins, and
// each sign-in opens a session at the main branch.
struct SyncTest : ::testing::Test {
  testing::TestSandbox sandbox{sandboxParts()};
  std::string cashier = sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId);
  std::string owner = sandbox.signIn(demo::kOwnerUserId, demo::kCompanyId, demo::kMainBranchId);

  // Returns the raw result for tests that inspect the status or body text. X-Location picks the
  // branch the answer is built for.
  httplib::Result fetch(const std::string& token, std::int64_t branch) {
    auto headers = bearer(token);
    headers.emplace("X-Location", std::to_string(branch));
    return sandbox.http->Get(rest("/sync"), headers);
  }
  // Uses EXPECT rather than ASSERT, so a non-200 reply or failed envelope still returns its data
  // for further checks. Only a missing answer returns null.
  Json sync(const std::string& token, std::int64_t branch = demo::kMainBranchId) {
    auto res = fetch(token, branch);
    if (!res) {
      ADD_FAILURE() << "no answer";
      return nullptr;
    }
    EXPECT_EQ(res->status, 200) << res->body;
    auto body = json(res);
    EXPECT_EQ(body["status"], "Success");
    return body["data"];
  }
  // Runs a scalar SQL query inside a storage read, so list sizes can be compared with table
  // counts.
  std::int64_t count(const std::string& sql) {
    return sandbox.server->storage().read([&](SQLite::Database& db) { return db.execAndGet(sql).getInt64(); });
  }
  // Always issues as the cashier, so the documents fall in the cashier's session and open cash.
  Json issue(const Json& request) {
    auto res = sandbox.postJson("/generar_comprobante", cashier, request);
    EXPECT_EQ(res->status, 200) << res->body;
    return json(res);
  }
};

}  // namespace

TEST_F(SyncTest, EveryListCarriesTheColumnsTheDeviceStores) {
  // Plants the word "secreta" in the SOL and certificate passwords, so the raw body can later be
  // searched for it.
  sandbox.exec(
      "UPDATE location_credentials SET usuariosol = 'DONLUCHO1', clavesol = 'sol-secreta',"
      " certificate_password = 'pfx-secreta' WHERE loc_id = 1");
  // The quote's tid is one past the company's highest, and last_insert_rowid ties the item to that
  // quote. This keeps the quote lists from being empty.
  sandbox.exec(
      "INSERT INTO quotes(idempresa, loc_id, tid, customer_name, customer_doc, invoicedate, created_at, subtotal,"
      " tax, total, notes) SELECT 1, 1, COALESCE(MAX(tid), 0) + 1, 'Rosa Condori Mamani', '46789012', '2026-12-01',"
      " '2026-12-01 10:00:00', '8.05', '1.45', '9.50', 'Válida 7 días' FROM quotes WHERE idempresa = 1;"
      " INSERT INTO quote_items(quote_id, pid, product_name, qty, price, subtotal)"
      " VALUES (last_insert_rowid(), 1, 'Aceite vegetal 1 L', '1.000', '8.050847', '8.05');");

  auto res = fetch(cashier, demo::kMainBranchId);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // The search runs on the raw text, so a password under any key is caught, even one the list
  // checks below do not name.
  EXPECT_EQ(res->body.find("secreta"), std::string::npos) << "no password leaves the service";
  auto body = json(res);
  ASSERT_TRUE(body.is_object()) << "the answer parses";
  EXPECT_EQ(body["status"], "Success");
  const auto& data = body["data"];

  struct Member {
    const char* name;
    std::vector<const char*> keys;  // the first is the element's id
  };
  // Each member must exist and be a non-empty array, with every listed key in every element and an
  // integer first key. Extra keys are allowed.
  const std::vector<Member> lists{
      {"locations", {"id", "name", "address", "phone", "email"}},
      {"warehouses", {"id", "title", "loc"}},
      {"categories", {"id", "title", "extra"}},
      {"series", {"id", "serie", "idtipocomprobante"}},
      {"products",
       {"pid", "product_name", "product_code", "product_price", "product_currency", "fproduct_price", "taxrate", "qty",
        "unit", "pcat", "idtipoafectacion", "tipo", "unit_code", "barcode", "marca"}},
      {"customers", {"id", "name", "numdoc", "iddoc", "address", "email"}},
      {"accounts", {"id", "holder", "acn", "lastbal"}},
      {"units", {"id", "code", "name"}},
      {"currencies", {"id", "code", "symbol", "name"}},
      {"doc_types", {"id", "idtipocomprobante", "nombre_docu", "numtipo_comprobante"}},
      {"tax_types", {"id", "descripcion"}},
      {"operation_types", {"id", "descripcion"}},
      {"price_types", {"id", "descripcion"}},
      {"recent_invoices",
       {"id", "numf", "invoicedate", "name", "numdoc", "total", "status", "status_sunat", "tipocomprobante", "serie",
        "tid", "respuesta"}},
      {"invoice_items", {"id", "tid", "product", "qty", "price", "subtotal", "unit"}},
      {"recent_quotes", {"id", "tid", "invoicedate", "name", "numdoc", "total", "status", "notes"}},
      {"quote_items", {"id", "tid", "product", "qty", "price", "subtotal", "unit"}},
  };
  for (const auto& member : lists) {
    ASSERT_TRUE(data.contains(member.name)) << member.name;
    const auto& list = data[member.name];
    ASSERT_TRUE(list.is_array()) << member.name;
    EXPECT_FALSE(list.empty()) << member.name;
    for (const auto& element : list) {
      for (const char* key : member.keys) EXPECT_TRUE(element.contains(key)) << member.name << "." << key;
      // Ids must be JSON integers, not numeric strings.
      EXPECT_TRUE(element[member.keys.front()].is_number_integer()) << member.name;
    }
  }

  const std::vector<const char*> company{
      "id",         "cname",       "ruc",    "email",   "website", "phone", "phone_secondary", "business_description",
      "address",    "city",        "region", "country", "ubigeo",  "logo",  "taxid",           "modo_igv",
      "precio_igv", "codigosunat", "modo"};
  for (const char* key : company) EXPECT_TRUE(data["company"].contains(key)) << "company." << key;
  EXPECT_EQ(data["company"]["ruc"], demo::kCompanyRuc);
  EXPECT_EQ(data["company"]["precio_igv"], "inclusive");

  // The cashier configures nothing: not even the SOL user reaches the device; the owner's does.
  EXPECT_EQ(data["credentials_sunat"],
            Json::parse(R"({"id":1,"usuariosol":"","clavesol":"","certificado":"certificado-demo.pfx",)"
                        R"("vencimiento":"2027-12-31"})"));
  // The owner syncing the same branch does see the SOL user, yet the password still comes back
  // empty.
  auto owned = sync(owner);
  EXPECT_EQ(owned["credentials_sunat"]["usuariosol"], "DONLUCHO1");
  EXPECT_EQ(owned["credentials_sunat"]["clavesol"], "");

  for (const char* key : {"today", "monthly", "by_tipo", "top_clients", "total_year"})
    EXPECT_TRUE(data["dashboard_stats"].contains(key)) << "dashboard_stats." << key;
  EXPECT_TRUE(data.contains("active_register"));
  EXPECT_TRUE(data["active_register"].is_null()) << "the cashier's cash is closed";

  // The quote planted above comes first, and its item's tid carries the quote's id, which is how
  // the two lists join.
  EXPECT_EQ(data["recent_quotes"][0]["name"], "Rosa Condori Mamani");
  EXPECT_EQ(data["quote_items"][0]["tid"], data["recent_quotes"][0]["id"]);
  EXPECT_EQ(data["quote_items"][0]["product"], "Aceite vegetal 1 L");
}

// The name and address hold characters JSON must escape (quote, tab, newline, backslash) plus one
// invalid byte. That byte must come back as the Unicode replacement character rather than breaking
// the answer.
TEST_F(SyncTest, TextIsEscapedAndBadBytesReplaced) {
  // "José "Lucho"<tab>F" and a stray byte that is not UTF-8; an address over two lines ending in "\".
  sandbox.exec(
      "INSERT INTO customers(idempresa, name, tipodoc, numdoc, address) VALUES (1,"
      " CAST(X'4A6F73C3A920224C7563686F220946FF' AS TEXT), '1', '49999999', 'Línea 1' || char(10) || 'Línea 2\\')");
  auto data = sync(cashier);
  auto customer = findBy(data["customers"], "numdoc", "49999999");
  EXPECT_EQ(customer["name"], "José \"Lucho\"\tF\xEF\xBF\xBD");
  EXPECT_EQ(customer["address"], "Línea 1\nLínea 2\\");
  // The document type comes from the tipodoc column and stays a string.
  EXPECT_EQ(customer["iddoc"], "1");
}

TEST_F(SyncTest, SeriesAndStockAreTheBranchs) {
  auto main = sync(owner, demo::kMainBranchId);
  auto north = sync(owner, demo::kNorthBranchId);
  // Guide series (T) are not for selling.
  EXPECT_EQ(main["series"], Json::parse(R"([{"id":1,"serie":"B001","idtipocomprobante":"B"},
                                             {"id":2,"serie":"F001","idtipocomprobante":"F"},
                                             {"id":3,"serie":"N001","idtipocomprobante":"N"}])"));
  // Each branch gets only its own B, F and N series, in id order, since the arrays are compared
  // exactly.
  EXPECT_EQ(north["series"], Json::parse(R"([{"id":5,"serie":"B002","idtipocomprobante":"B"},
                                              {"id":6,"serie":"F002","idtipocomprobante":"F"},
                                              {"id":7,"serie":"N002","idtipocomprobante":"N"}])"));

  // Quantities come back per branch as strings with three decimals. Both a product with zero stock
  // and a service read 0.000.
  struct Stock {
    std::int64_t pid;
    const char* main;
    const char* north;
  } stock[] = {
      {1, "48.000", "24.000"},  // oil in both warehouses
      {4, "85.500", "40.250"},  // potatoes by weight
      {5, "150.000", "0.000"},  // none left up north
      {8, "0.000", "0.000"},    // a service holds no stock
  };
  for (const auto& s : stock) {
    EXPECT_EQ(findBy(main["products"], "pid", s.pid)["qty"], s.main) << s.pid;
    EXPECT_EQ(findBy(north["products"], "pid", s.pid)["qty"], s.north) << s.pid;
  }
  // The price keeps two decimals, but the tax rate comes back without decimals, unlike the 18.00 a
  // sale sends.
  auto oil = findBy(main["products"], "pid", 1);
  EXPECT_EQ(oil["product_price"], "9.50");
  EXPECT_EQ(oil["unit_code"], "NIU");
  EXPECT_EQ(oil["taxrate"], "18");

  // Everything of the company, whichever branch asks.
  EXPECT_EQ(static_cast<std::int64_t>(main["products"].size()),
            count("SELECT COUNT(*) FROM products WHERE idempresa = 1 AND active = 1"));
  // Customers belong to the company, so the north branch gets all of them. Products are limited to
  // the active ones.
  EXPECT_EQ(static_cast<std::int64_t>(north["customers"].size()),
            count("SELECT COUNT(*) FROM customers WHERE idempresa = 1"));
  // Every branch receives both of the company's locations.
  EXPECT_EQ(main["locations"].size(), 2u);

  // A series kept with its SUNAT code still reaches the device as a letter; an inactive one does not.
  sandbox.exec("UPDATE series SET idtipocomprobante = '03' WHERE id = 1");
  // With series 3 switched off, the expected list drops to the B and F series. B001, now stored as
  // code 03, still reads B.
  sandbox.exec("UPDATE series SET active = 0 WHERE id = 3");
  EXPECT_EQ(sync(owner)["series"], Json::parse(R"([{"id":1,"serie":"B001","idtipocomprobante":"B"},
                                                   {"id":2,"serie":"F001","idtipocomprobante":"F"}])"));

  // A branch the cashier does not work in is refused.
  auto refused = fetch(cashier, demo::kNorthBranchId);
  ASSERT_TRUE(refused);
  // The owner fetched the north branch above, but the cashier gets 403 for it.
  EXPECT_EQ(refused->status, 403);
}

TEST_F(SyncTest, RecentDocumentsTheDayAndTheOpenCash) {
  auto before = sync(cashier);
  // Before any sale, today's count is zero and the total is a formatted 0.00 string.
  EXPECT_EQ(before["dashboard_stats"]["today"], Json::parse(R"({"count":0,"total":"0.00"})"));
  // Opens the cashier's cash with 50.00, so active_register is no longer null at the next sync.
  auto opened = sandbox.post("/open_caja", cashier, {{"cash", "50.00"}});
  ASSERT_EQ(opened->status, 200) << opened->body;

  auto online = issue(deliverySale("sync-online"));
  auto offline = deliverySale("sync-offline");
  // The offline sale brings its own correlativo and a UTC time, and the service keeps that number
  // instead of assigning the next one.
  offline["isOffline"] = true;
  offline["correlativo"] = "00000007";
  offline["fecha"] = "2025-03-01T15:00:00.000Z";
  auto uploaded = issue(offline);
  // The numero joins the series with the given correlativo. The tid checked below is that
  // correlativo as an integer.
  ASSERT_EQ(uploaded["numero"], "B001-00000007");
  EXPECT_EQ(uploaded["status"], "Success") << "what the desktop marks an uploaded sale by";

  auto data = sync(cashier);
  const auto& recent = data["recent_invoices"];
  ASSERT_GE(recent.size(), 2u);
  // Newest first: the sale uploaded from the till, with its own number and time.
  EXPECT_EQ(recent[0]["id"], uploaded["id"]);
  EXPECT_EQ(recent[0]["numf"], "B001-00000007");
  EXPECT_EQ(recent[0]["tid"], 7);
  EXPECT_EQ(recent[0]["serie"], "B001");
  EXPECT_EQ(recent[0]["tipocomprobante"], "B");
  // 15:00 UTC is stored as 10:00, because Lima is five hours behind UTC.
  EXPECT_EQ(recent[0]["invoicedate"], "2025-03-01 10:00:00");
  EXPECT_EQ(recent[0]["name"], "CLIENTES VARIOS");
  EXPECT_EQ(recent[0]["total"], "5.00");
  EXPECT_EQ(recent[0]["status_sunat"], "ACEPTADO");
  EXPECT_EQ(recent[1]["id"], online["id"]);
  EXPECT_EQ(recent[1]["numf"], "B001-00000001");
  for (const auto& document : recent) EXPECT_TRUE(document["tid"].is_number_integer()) << document.dump();

  // Items link to their invoice through tid, which holds the invoice's id, not its correlativo.
  auto line = findBy(data["invoice_items"], "tid", uploaded["id"]);
  EXPECT_EQ(line["product"], "Delivery a domicilio");
  EXPECT_EQ(line["qty"], "1.000");
  EXPECT_EQ(line["subtotal"], "5.00");

  // Today's figures hold the sale of today only; the open cash is the cashier's.
  EXPECT_EQ(data["dashboard_stats"]["today"], Json::parse(R"({"count":1,"total":"5.00"})"));
  // Today's count leaves out the offline sale, whose date lies in the past.
  const auto& cash = data["active_register"];
  ASSERT_TRUE(cash.is_object());
  EXPECT_EQ(cash["uid"], 103);
  EXPECT_EQ(cash["loc"], demo::kMainBranchId);
  EXPECT_EQ(cash["inicash"], "50.00");
  EXPECT_EQ(cash["cash"], "5.00");
}

}  // namespace qm::sandbox
