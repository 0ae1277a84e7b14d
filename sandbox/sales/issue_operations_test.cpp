/*
 * Drives the sandbox's issue endpoint end to end as the demo cashier of the main branch, through a
 * TestSandbox that registers the issue, cash and series operations. The helpers line, pay and sale
 * build requests whose totals are worked out the way the sale screen does, so each test changes
 * only what it is about. footprint snapshots the tables an issue may touch, which lets a test show
 * that a refused or replayed request changed nothing. Tests cover numbering per series, stock and
 * drawer effects, refusals, IGV on lines coded 11-17, credit, idempotent replay, gift cards,
 * offline numbers and the rendered PDF, XML and CDR.
 */
#include "sandbox/sales/issue_operations.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "client/shared/base64.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/money.hpp"
#include "sandbox/cash/cash_operations.hpp"
#include "sandbox/cash/cash_session.hpp"
#include "sandbox/company/branch_operations.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

namespace {

using testing::json;
using testing::rest;
using Json = nlohmann::json;

// Demo data: the main branch sells from warehouse 1 with series B001 (1), F001 (2), N001 (3); the
// north branch's B002 is series 5. Customer 2 holds a DNI, 6 a RUC; gift card GC200020 holds 20.00.
constexpr std::int64_t kBoleta = 1;
constexpr std::int64_t kFactura = 2;
constexpr std::int64_t kNota = 3;
constexpr std::int64_t kNorthBoleta = 5;
constexpr std::int64_t kOil = 1;       // "Aceite vegetal 1 L", 9.50 with IGV, 48 in stock
constexpr std::int64_t kBook = 6;      // "Libro de cuentos infantiles", 25.00, inafecto
constexpr std::int64_t kDelivery = 8;  // a service: no stock

// Throws on text that does not parse, so a mistyped literal fails the test at once.
Decimal dec(const std::string& text) {
  return Decimal::parse(text).value();
}

// A cart line as the sale screen sends it, from the price with IGV.
Json line(std::int64_t pid, const std::string& name, const std::string& qty, const std::string& price,
          const std::string& affectation = "10", const std::string& tipo = "P") {
  // Works from the price with IGV down: 2 × 9.50 gives amount 19.00, base r2(19.00 / 1.18) =
  // 16.10, tax 2.90 and unit value 8.050847. Untaxed codes keep the price and the amount as they
  // are.
  auto amount = r2(dec(price) * dec(qty));
  bool taxed = affectation == "10";
  auto base = taxed ? r2(amount / dec("1.18")) : amount;
  auto unitValue = taxed ? r6(dec(price) / dec("1.18")) : dec(price);
  // The server rebuilds a taxed amount as r2(unit value × quantity) − discount + tax, so any cents
  // by which the rounded net exceeds the base are sent as discount. For two bottles, r2(8.050847 ×
  // 2) = 16.10 equals the base, the discount is 0.00, and 16.10 + 2.90 gives back 19.00.
  auto discount = std::max(Decimal{}, r2(unitValue * dec(qty)) - base);
  // Quantity is sent under both keys, and the server reads quantity when it is present. A taxed
  // line's subtotal is its gross amount; any other line's subtotal is its base, which for those
  // lines equals the amount.
  return Json{{"pid", pid},
              {"product_name", name},
              {"tipo", tipo},
              {"quantity", std::stod(qty)},
              {"qty", std::stod(qty)},
              {"product_price", unitValue.toString(6)},
              {"taxrate", taxed ? "18.00" : "0.00"},
              {"idtipoafectacion", affectation},
              {"disrate", "0.00"},
              {"unit", tipo == "S" ? "ZZ" : "NIU"},
              {"warehouse", "1"},
              {"totaltax", (amount - base).toString(2)},
              {"totaldiscount", discount.toString(2)},
              {"subtotal", (taxed ? amount : base).toString(2)}};
}

// The card code travels as ref, the key the server reads it from; other payment lines leave it
// out.
Json pay(const std::string& method, double amount, const std::string& giftCode = "") {
  Json p{{"metodo", method}, {"monto_pagado", amount}, {"cuenta_id", 0}, {"referencia", ""}};
  if (!giftCode.empty()) p["ref"] = giftCode;
  return p;
}

// An issue request for these lines, its totals worked out as the sale screen does.
Json sale(const std::string& key, const std::string& type, std::int64_t series, Json items, Json payments) {
  // The total is the sum of the lines' subtotals, which are gross amounts, so it already holds the
  // IGV.
  Decimal total, gravadas, exoneradas, inafectas;
  for (const auto& item : items) {
    auto amount = dec(item["subtotal"].get<std::string>());
    auto tax = dec(item["totaltax"].get<std::string>());
    // Code 10 adds its base to gravadas, code 20 goes to exoneradas, and every other code, 11-17
    // included, goes to inafectas. The withdrawal test rewrites these totals itself.
    if (item["idtipoafectacion"] == "10") {
      gravadas += amount - tax;
      total += amount;
    } else {
      (item["idtipoafectacion"] == "20" ? exoneradas : inafectas) += amount;
      total += amount;
    }
  }
  Decimal paid;
  // Change is what was paid beyond the total and is never negative: 30.00 paid on 24.00 sends
  // vuelto 6.00.
  for (const auto& p : payments) paid += Decimal::fromDouble(p["monto_pagado"].get<double>());
  return Json{{"idempotency_key", key},
              {"loc", "1"},
              {"customer_id", ""},
              {"numdoc", "00000000"},
              {"nombre", "CLIENTES VARIOS"},
              {"direccion", ""},
              {"idtipodoc", "0"},
              {"idserie", std::to_string(series)},
              {"serie", ""},
              {"tipocomp", type},
              {"employee", "103"},
              {"notes", ""},
              {"subtotal", total.toString(2)},
              {"total", total.toString(2)},
              {"after_disc", "0.00"},
              {"vuelto", std::max(Decimal{}, paid - total).toString(2)},
              {"pterms", "1"},
              {"fecha_vencimiento", ""},
              {"monto_anticipo", "0.00"},
              {"cuotas", Json::array()},
              {"opgravadas", gravadas.toString(2)},
              {"opexoneradas", exoneradas.toString(2)},
              {"opinafectas", inafectas.toString(2)},
              {"opexportacion", "0.00"},
              {"items", std::move(items)},
              {"pagos", std::move(payments)},
              {"moneda", "PEN"},
              {"tc", "1.00"},
              {"invoicedate", formatDate(todayInLima())}};
}

Json toCustomer(Json request, std::int64_t id, const std::string& name, const std::string& docType,
                const std::string& numdoc) {
  // Works on a copy of the request. The tests pair docType 1 with an 8-digit DNI and docType 6
  // with an 11-digit RUC.
  request["customer_id"] = std::to_string(id);
  request["nombre"] = name;
  request["idtipodoc"] = docType;
  request["numdoc"] = numdoc;
  return request;
}

// Every test gets a fresh sandbox. cashier is declared after sandbox, so the member initializers
// sign in only once the sandbox exists.
struct IssueTest : ::testing::Test {
  testing::TestSandbox sandbox{sandboxParts([](Registry& r) {
    registerIssueOperations(r);
    registerCashOperations(r);
    registerSeriesOperations(r);
  })};
  std::string cashier = sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId);

  httplib::Result issue(const Json& request) { return sandbox.postJson("/generar_comprobante", cashier, request); }
  Json issued(const Json& request) {
    auto res = issue(request);
    // Fails the test on any status other than 200 but still returns the parsed body, so a caller's
    // own checks also see the error answer.
    EXPECT_EQ(res->status, 200) << res->body;
    return json(res);
  }
  std::int64_t openCash(const std::string& amount) {
    auto res = sandbox.post("/open_caja", cashier, {{"cash", amount}});
    EXPECT_EQ(res->status, 200) << res->body;
    return json(res)["id"].get<std::int64_t>();
  }
  // Stock of warehouse 1 as the database text, with three decimals, e.g. 40.000.
  std::string stock(std::int64_t pid) {
    return sandbox.one("SELECT qty FROM product_stock WHERE warehouse_id = 1 AND pid = " + std::to_string(pid))["qty"];
  }
  // What an issue must leave untouched when it is refused or replayed.
  Json footprint() {
    // Covers invoice status and paid amount, stock and its movements, drawer totals, transactions,
    // account balances, gift card balances, series counters and the customer count. Two snapshots
    // compare equal only if none of these changed.
    return Json{{"invoices", sandbox.rows("SELECT id, status, pamnt FROM invoices ORDER BY id")},
                {"stock", sandbox.rows("SELECT pid, qty FROM product_stock ORDER BY pid, warehouse_id")},
                {"movements", sandbox.one("SELECT COUNT(*) AS n FROM stock_movements")["n"]},
                {"sessions", sandbox.rows("SELECT cash, card, yape, r_change FROM cash_sessions ORDER BY id")},
                {"transactions", sandbox.one("SELECT COUNT(*) AS n FROM transactions")["n"]},
                {"accounts", sandbox.rows("SELECT id, lastbal FROM accounts ORDER BY id")},
                {"cards", sandbox.rows("SELECT code, balance FROM gift_cards ORDER BY id")},
                {"series", sandbox.rows("SELECT id, correlativo FROM series ORDER BY id")},
                {"customers", sandbox.one("SELECT COUNT(*) AS n FROM customers")["n"]}};
  }
};

TEST_F(IssueTest, NumbersEachSeriesAndMovesStockAndCash) {
  auto session = openCash("100.00");
  struct Case {
    std::string type;
    std::int64_t series;
    std::string numero;
    std::string estado;
  };
  // The two boletas show the series counting on, and the factura starts its own series at 1. The
  // nota de venta is not sent to SUNAT, so it answers NO APLICA with no hash.
  const std::vector<Case> cases{
      {"B", kBoleta, "B001-00000001", "ACEPTADO"},
      {"B", kBoleta, "B001-00000002", "ACEPTADO"},
      {"F", kFactura, "F001-00000001", "ACEPTADO"},
      {"N", kNota, "N001-00000001", "NO APLICA"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Two bottles of oil (19.00) and a delivery (5.00), paid with 30.00 in cash.
    auto request = sale("qm_web_" + std::to_string(++n), c.type, c.series,
                        Json{line(kOil, "Aceite vegetal 1 L", "2", "9.50"),
                             line(kDelivery, "Delivery a domicilio", "1", "5.00", "10", "S")},
                        Json{pay("Efectivo", 30)});
    // A factura needs a customer with a valid RUC, so that case switches to customer 6.
    if (c.type == "F") request = toCustomer(request, 6, "Distribuidora Los Andes S.A.C.", "6", "20999543210");
    auto answer = issued(request);
    SCOPED_TRACE(c.numero);
    EXPECT_EQ(answer["code"], 200);
    EXPECT_EQ(answer["numero"], c.numero);
    EXPECT_EQ(answer["serie"], c.numero.substr(0, 4));
    EXPECT_EQ(answer["correlativo"], c.numero.substr(5));
    EXPECT_EQ(answer["sunat"]["estado"], c.estado);
    EXPECT_EQ(answer["sunat"]["hash"].get<std::string>().empty(), c.type == "N");
    auto row = sandbox.one("SELECT * FROM invoices WHERE id = " + answer["id"].dump());
    // The oil's 19.00 carries 2.90 of IGV. The delivery's 5.00 carries 5.00 − r2(5.00 / 1.18) =
    // 5.00 − 4.24 = 0.76. Together, the 24.00 holds 3.66 of IGV.
    EXPECT_EQ(row["total"], "24.00");
    EXPECT_EQ(row["tax"], "3.66");
    EXPECT_EQ(row["status"], "paid");
    EXPECT_EQ(row["vuelto"], "6.00");
  }
  // The screen's next number follows what was issued.
  auto next = sandbox.post("/correlativo", cashier, {{"idserie", "1"}, {"id", "1"}});
  // After B001-00000001 and B001-00000002, the screen is offered 00000003.
  EXPECT_EQ(json(next)["data"]["correlativo"], "00000003") << next->body;

  // Four sales of two bottles each; the service moved no stock.
  EXPECT_EQ(stock(kOil), "40.000");
  EXPECT_EQ(sandbox.one("SELECT COUNT(*) AS n FROM stock_movements WHERE pid = 8")["n"], 0);
  // 4 × 30.00 taken in cash, 4 × 6.00 handed back: the drawer should hold 100 + 96.
  auto s = sandbox.one("SELECT * FROM cash_sessions WHERE id = " + std::to_string(session));
  // The session row keeps the cash taken and the change handed back apart; theoreticalOf nets them
  // against the opening amount.
  EXPECT_EQ(s["cash"], "120.00");
  EXPECT_EQ(s["r_change"], "24.00");
  EXPECT_EQ(cash::theoreticalOf(s).cash, dec("196.00"));
  EXPECT_EQ(sandbox.one("SELECT COUNT(*) AS n FROM transactions WHERE cat = 'Venta' AND cajaid = " +
                        std::to_string(session))["n"],
            4);
}

TEST_F(IssueTest, RefusesWhatCannotBeIssuedAndChangesNothing) {
  openCash("50.00");
  // Every case starts from a valid sale of two bottles, 19.00, paid exactly in cash, and changes
  // one thing.
  auto base = [](const std::string& key) {
    return sale(key, "B", kBoleta, Json{line(kOil, "Aceite vegetal 1 L", "2", "9.50")}, Json{pay("Efectivo", 19)});
  };
  struct Case {
    std::string name;
    Json request;
    std::string message;  // a part of it
  };
  std::vector<Case> cases;
  // Each case gets its own idempotency key from its name, so no refusal can be taken for a replay
  // of another.
  auto add = [&](std::string name, auto change, std::string message) {
    auto request = base("qm_web_" + name);
    change(request);
    cases.push_back({std::move(name), std::move(request), std::move(message)});
  };
  // The same sale as a factura to this customer.
  auto asFactura = [](std::int64_t id, std::string name, std::string type, std::string numdoc) {
    return [=](Json& r) {
      r = toCustomer(r, id, name, type, numdoc);
      r["tipocomp"] = "F";
      r["idserie"] = std::to_string(kFactura);
    };
  };
  add("factura_dni", asFactura(2, "María Elena Quispe Huamán", "1", "45781236"), "debe tener RUC (11 dígitos)");
  add(
      "boleta_anonima",
      [](Json& r) {
        // 73.685 × 9.50 = 700.0075, which rounds to 700.01: one cent over the limit and paid in
        // full, so only the missing identification can refuse it.
        r = sale("qm_web_boleta_anonima", "B", kBoleta, Json{line(kOil, "Aceite vegetal 1 L", "73.685", "9.50")},
                 Json{pay("Efectivo", 700.01)});
      },
      "boletas mayores a S/ 700.00 requieren identificar al cliente");
  add("factura_ruc_invalido", asFactura(6, "Comercial Inventada S.A.C.", "6", "20123456789"),
      "SUNAT rechazó la factura: el RUC 20123456789 del cliente no es válido");
  // The lines add up to 19.00 against a declared 20.00, a gap of 1.00 and far beyond the one-cent
  // tolerance of a single line.
  add(
      "total_descuadrado", [](Json& r) { r["total"] = "20.00"; }, "no coincide");
  add(
      "cantidad_cero", [](Json& r) { r["items"][0]["quantity"] = 0; }, "Cantidad no válida");
  add(
      "sin_items", [](Json& r) { r["items"] = Json::array(); }, "Agrega al menos un producto");
  add(
      "serie_de_otro_tipo", [](Json& r) { r["idserie"] = "2"; }, "no corresponde a Boleta");
  add(
      "serie_de_otra_sede", [](Json& r) { r["idserie"] = std::to_string(kNorthBoleta); }, "no pertenece a esta sede");
  // The server allows one cent short, so 18.99 would pass; 18.98 is two cents short.
  add(
      "contado_incompleto", [](Json& r) { r["pagos"] = Json{pay("Efectivo", 18.98)}; },
      "En condición contado debes completar S/ 19.00");
  add(
      "cuotas_descuadradas",
      [](Json& r) {
        // An identified customer on credit who pays nothing now leaves 19.00 to schedule, and a
        // single 10.00 instalment misses it by 9.00.
        r = toCustomer(r, 2, "María Elena Quispe Huamán", "1", "45781236");
        r["pterms"] = "2";
        r["pagos"] = Json{pay("Efectivo", 0)};
        r["cuotas"] = Json{{{"fecha", "2099-01-31"}, {"monto", "10.00"}}};
      },
      "Las cuotas deben sumar S/ 19.00");
  add(
      "credito_anonimo",
      [](Json& r) {
        r["pterms"] = "2";
        r["pagos"] = Json{pay("Efectivo", 0)};
        r["cuotas"] = Json{{{"fecha", "2099-01-31"}, {"monto", "19.00"}}};
      },
      "identifica al cliente");
  // The card holds 20.00: with the cash line the sale is covered, but the card is short.
  add(
      "giftcard_sin_saldo",
      [](Json& r) {
        // The three lines cover 21.00, but the two card lines together ask 20.50 of a card holding
        // 20.00.
        r["pagos"] = Json{pay("Efectivo", 0.5), pay("Tarjeta de Regalo (GiftCard)", 18.5, "GC200020"),
                          pay("Tarjeta de Regalo (GiftCard)", 2, "GC200020")};
      },
      "Saldo insuficiente en la tarjeta GC200020");
  add(
      "giftcard_inexistente", [](Json& r) { r["pagos"] = Json{pay("Tarjeta de Regalo (GiftCard)", 19, "NOEXISTE")}; },
      "no es válida");

  // Taken just before any case is sent, so every refusal in the loop is held to leaving no trace.
  auto before = footprint();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = issue(c.request);
    EXPECT_EQ(res->status, 422) << res->body;
    auto message = json(res)["message"].get<std::string>();
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  EXPECT_EQ(footprint(), before);

  // Exactly 700.00 to the walk-in customer is a valid boleta.
  auto limit = sale("qm_web_700", "B", kBoleta, Json{line(kBook, "Libro de cuentos infantiles", "28", "25.00", "30")},
                    Json{pay("Efectivo", 700)});
  EXPECT_EQ(issued(limit)["numero"], "B001-00000001");
}

// Lines coded 11-17 are taxed in the totals but their items carry rate 0 and tax 0: the IGV the
// totals give them is taken from what the items leave unexplained, never more than 18 % allows.
TEST_F(IssueTest, WithdrawalLinesAreTaxedInTheTotals) {
  openCash("0");
  // One line as the sale screen sends a code 11-17 line: its unit price and amount, no tax.
  auto withdrawal = [](const std::string& code, const std::string& amount) {
    return Json{{"pid", kOil},
                {"product_name", "Aceite vegetal 1 L"},
                {"tipo", "P"},
                {"quantity", 1},
                {"qty", 1},
                {"product_price", amount + "0000"},
                {"taxrate", "0.00"},
                {"idtipoafectacion", code},
                {"unit", "NIU"},
                {"totaltax", "0.00"},
                {"totaldiscount", "0.00"},
                {"subtotal", amount}};
  };
  struct Case {
    std::string name, code, amount, total, gravadas;
    std::string tax;  // stored; "" when refused
  };
  // Code 13 at 9.50 declares gravadas 8.05, which leaves 1.45 unexplained, within r2(9.50 × 0.18)
  // = 1.71. Code 11 at 10.00 adds 1.80 on top for a total of 11.80, within r2(11.80 × 0.18) =
  // 2.12. The last case asks 100.00 of IGV from a 1.00 line, above r2(101.00 × 0.18) = 18.18, so
  // its total no longer matches the lines.
  const std::vector<Case> cases{
      {"price with IGV", "13", "9.50", "9.50", "8.05", "1.45"},
      {"price without IGV: its IGV comes on top", "11", "10.00", "11.80", "10.00", "1.80"},
      {"more IGV than the line can carry", "11", "1.00", "101.00", "1.00", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = sale("qm_web_retiro_" + std::to_string(++n), "B", kBoleta, Json{withdrawal(c.code, c.amount)},
                        Json{pay("Efectivo", std::stod(c.total))});
    // sale put the line under inafectas with the line amount as its total. These requests need
    // instead a total and gravadas that carry the line's IGV.
    request["total"] = request["subtotal"] = c.total;
    request["opgravadas"] = c.gravadas;
    request["opinafectas"] = "0.00";
    request["vuelto"] = "0.00";
    auto res = issue(request);
    if (c.tax.empty()) {
      EXPECT_EQ(res->status, 422) << res->body;
      continue;
    }
    ASSERT_EQ(res->status, 200) << res->body;
    auto row = sandbox.one("SELECT total, tax FROM invoices WHERE id = " + json(res)["id"].dump());
    EXPECT_EQ(row["total"], c.total);
    EXPECT_EQ(row["tax"], c.tax);
  }
}

TEST_F(IssueTest, ACashSaleNeedsAnOpenSession) {
  auto request =
      sale("qm_web_caja", "B", kBoleta, Json{line(kOil, "Aceite vegetal 1 L", "1", "9.50")}, Json{pay("Efectivo", 10)});
  auto before = footprint();
  auto res = issue(request);
  EXPECT_EQ(res->status, 422);
  // rfind from position 0 only tests that the message starts with Caja cerrada.
  EXPECT_EQ(json(res)["message"].get<std::string>().rfind("Caja cerrada", 0), 0u) << res->body;
  EXPECT_EQ(footprint(), before);
  // Opening a session is the only change; the same request with the same key is then issued as the
  // first boleta.
  openCash("0");
  // The refused attempt did not use up its key.
  EXPECT_EQ(issued(request)["numero"], "B001-00000001");
}

TEST_F(IssueTest, ACreditSaleLeavesADebtWithItsInstalments) {
  auto session = openCash("0");
  // 4 bottles (38.00): 8.00 now, the rest in two instalments.
  auto request = toCustomer(sale("qm_web_credito", "B", kBoleta, Json{line(kOil, "Aceite vegetal 1 L", "4", "9.50")},
                                 Json{pay("Efectivo", 8)}),
                            2, "María Elena Quispe Huamán", "1", "45781236");
  request["pterms"] = "2";
  request["monto_anticipo"] = "8.00";
  // 38.00 less the 8.00 paid now leaves 30.00, which the two instalments of 15.00 match.
  request["cuotas"] =
      Json{{{"fecha", "2099-01-31"}, {"monto", "15.00"}}, {{"fecha", "2099-02-28"}, {"monto", "15.00"}}};
  auto id = issued(request)["id"].get<std::int64_t>();

  auto row = sandbox.one("SELECT * FROM invoices WHERE id = " + std::to_string(id));
  EXPECT_EQ(row["cid"], 2);
  EXPECT_EQ(row["payment_type"], "credito");
  EXPECT_EQ(row["status"], "partial");
  EXPECT_EQ(row["pamnt"], "8.00");
  // No fecha_vencimiento was sent, so the due date is the first instalment's.
  EXPECT_EQ(row["fecha_vencimiento"], "2099-01-31");
  EXPECT_EQ(
      sandbox.rows("SELECT numero, fecha, monto FROM invoice_instalments WHERE invoice_id = " + std::to_string(id)),
      (Json{{{"numero", 1}, {"fecha", "2099-01-31"}, {"monto", "15.00"}},
            {{"numero", 2}, {"fecha", "2099-02-28"}, {"monto", "15.00"}}}));
  // The advance is a collection on the document and money in the drawer.
  EXPECT_EQ(sandbox.one("SELECT monto, notas FROM cobros WHERE invoice_id = " + std::to_string(id)),
            (Json{{"monto", "8.00"}, {"notas", "Adelanto"}}));
  // The session opened with 0, so its cash is exactly the advance.
  EXPECT_EQ(sandbox.one("SELECT cash FROM cash_sessions WHERE id = " + std::to_string(session))["cash"], "8.00");
}

TEST_F(IssueTest, AReplayAnswersTheFirstDocumentAndDoesNothingTwice) {
  openCash("0");
  // 30.00 in cash plus 1.00 from a card on 28.50, so the sale has both change and a card charge
  // that a replay must not repeat.
  auto request = sale("qm_web_1700000000000_4321", "B", kBoleta, Json{line(kOil, "Aceite vegetal 1 L", "3", "9.50")},
                      Json{pay("Efectivo", 30), pay("Tarjeta de Regalo (GiftCard)", 1, "GC100050")});
  auto first = issued(request);
  auto after = footprint();
  auto again = issued(request);
  // The second call answers with the stored first answer, number included, and writes nothing.
  EXPECT_EQ(again, first);
  EXPECT_EQ(footprint(), after);

  // notes is part of the hashed body, so the same key with a changed note is refused rather than
  // replayed.
  auto other = request;
  other["notes"] = "otra venta";
  auto res = issue(other);
  EXPECT_EQ(res->status, 422);
  EXPECT_EQ(json(res)["message"], "La clave de idempotencia ya se usó con otros datos");
  EXPECT_EQ(footprint(), after);
}

TEST_F(IssueTest, GiftCardsAreChargedOncePerDocument) {
  openCash("0");
  auto check = [&](const std::string& code) {
    return json(sandbox.get("/giftcards_check", cashier, {{"code", code}}));
  };
  // The lookup ignores case: the lower-case code is found.
  EXPECT_EQ(check("gc100050")["status"], "true");
  EXPECT_EQ(check("GC100050")["data"]["balance"], "50.00");
  EXPECT_EQ(check("NOEXISTE")["status"], "false");
  EXPECT_EQ(check("NOEXISTE")["result"], "La tarjeta no es válida, no existe o ya venció");

  auto request = sale("qm_web_gift", "B", kBoleta, Json{line(kOil, "Aceite vegetal 1 L", "2", "9.50")},
                      Json{pay("Efectivo", 7), pay("Tarjeta de Regalo (GiftCard)", 12, "GC100050")});
  auto id = issued(request)["id"].dump();
  // 50.00 less the 12.00 the document charged.
  EXPECT_EQ(check("GC100050")["data"]["balance"], "38.00");

  auto use = [&](const std::string& tid, const std::string& amount) {
    return sandbox.post("/giftcards_use", cashier, {{"code", "GC100050"}, {"amount", amount}, {"tid", tid}});
  };
  // The client charges the card again after issuing: the document already did.
  EXPECT_EQ(use(id, "12.00")->status, 200);
  EXPECT_EQ(check("GC100050")["data"]["balance"], "38.00");
  EXPECT_EQ(use("otro-documento", "8.00")->status, 200);
  EXPECT_EQ(check("GC100050")["data"]["balance"], "30.00");
  // 30.01 is one cent more than the card holds, so the charge is refused and the balance stays
  // untouched.
  EXPECT_EQ(use("tercero", "30.01")->status, 422);
  EXPECT_EQ(check("GC100050")["data"]["balance"], "30.00");
}

TEST_F(IssueTest, AnOfflineSaleKeepsItsNumberAndDate) {
  openCash("0");
  auto request = sale("qm_web_offline", "B", kBoleta, Json{line(kOil, "Aceite vegetal 1 L", "1", "9.50")},
                      Json{pay("Efectivo", 9.5)});
  request["isOffline"] = true;
  request["correlativo"] = "00000010";
  request["fecha"] = "2026-01-05T02:30:00.000Z";  // still the 4th in Lima
  auto answer = issued(request);
  // An offline sale keeps the number it was given, not the next one in the series.
  EXPECT_EQ(answer["numero"], "B001-00000010");
  EXPECT_EQ(sandbox.one("SELECT fecha, issued_at FROM invoices WHERE id = " + answer["id"].dump()),
            (Json{{"fecha", "2026-01-04"}, {"issued_at", "2026-01-04 21:30:00"}}));
  // The same number again is refused; the next online one follows it.
  auto clash = request;
  clash["idempotency_key"] = "qm_web_offline_2";
  // Number 10 of B001 is already taken, so another key using it gets 409.
  EXPECT_EQ(issue(clash)->status, 409);
  auto online = sale("qm_web_online", "B", kBoleta, Json{line(kOil, "Aceite vegetal 1 L", "1", "9.50")},
                     Json{pay("Efectivo", 9.5)});
  // Online numbering continues after the highest number issued, here 10.
  EXPECT_EQ(issued(online)["numero"], "B001-00000011");
}

TEST_F(IssueTest, TheTicketIsAPdfWithTheDocumentOnIt) {
  openCash("0");
  // Two bottles at 19.00 and one book at 25.00, paid with 50.00: a 44.00 total with an inafecta
  // line and 6.00 of change.
  auto request = toCustomer(sale("qm_web_ticket", "F", kFactura,
                                 Json{line(kOil, "Aceite vegetal 1 L", "2", "9.50"),
                                      line(kBook, "Libro de cuentos infantiles", "1", "25.00", "30")},
                                 Json{pay("Efectivo", 50)}),
                            6, "Distribuidora Los Andes S.A.C.", "6", "20999543210");
  auto answer = issued(request);
  auto res = sandbox.get("/ticket", cashier, {{"id", answer["id"].dump()}, {"doc_origin", ""}});
  ASSERT_EQ(res->status, 200) << res->body;
  // The ticket comes base64-encoded inside the JSON answer. Decoding must succeed, and the bytes
  // must start with the PDF signature.
  auto pdf = base64Decode(json(res)["ticket"].get<std::string>());
  ASSERT_TRUE(pdf.has_value());
  ASSERT_EQ(pdf->rfind("%PDF", 0), 0u);

  // The text checks need pdftotext. Without it the test is marked skipped after the PDF checks.
  if (!std::ifstream("/usr/bin/pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  testing::TempDir dir;
  auto file = (dir.path / "ticket.pdf").string();
  std::ofstream(file, std::ios::binary) << *pdf;
  std::string raw;
  if (auto* pipe = popen(("/usr/bin/pdftotext -layout '" + file + "' -").c_str(), "r")) {
    char buffer[4096];
    while (auto n = fread(buffer, 1, sizeof buffer, pipe)) raw.append(buffer, n);
    pclose(pipe);
  }
  // Blanks and line breaks collapsed: a long title may wrap on 80 mm paper.
  std::string text;
  // Spaces, line breaks and form feeds collapse to a single space, with none at the start; other
  // characters are kept as they are.
  for (char c : raw) {
    bool blank = c == ' ' || c == '\n' || c == '\f';
    if (!blank)
      text += c;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  // 20999123458 is the issuer's RUC, the same one that heads the file names in the next test, and
  // 20999543210 is the customer's. The amount in words matches the 44.00 total.
  for (const char* expected :
       {"FACTURA ELECTRÓNICA", "F001-00000001", "RUC 20999123458", "20999543210", "S/ 44.00", "OP. INAFECTA",
        "SON: CUARENTA Y CUATRO CON 00/100 SOLES", "Vuelto", "Representación impresa de la FACTURA ELECTRÓNICA"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  // An id with no document answers 404.
  EXPECT_EQ(sandbox.get("/ticket", cashier, {{"id", "999"}})->status, 404);
}

TEST_F(IssueTest, RendersThePdfXmlAndCdrOfADocumentItMaySee) {
  openCash("0");
  auto factura = issued(toCustomer(sale("qm_web_files_f", "F", kFactura,
                                        Json{line(kOil, "Aceite vegetal 1 L", "2", "9.50")}, Json{pay("Efectivo", 19)}),
                                   6, "Distribuidora Los Andes S.A.C.", "6", "20999543210"))["id"]
                     .dump();
  auto nota = issued(sale("qm_web_files_n", "N", kNota, Json{line(kOil, "Aceite vegetal 1 L", "1", "9.50")},
                          Json{pay("Efectivo", 9.5)}))["id"]
                  .dump();
  // Documents the cashier may not see: another company's, and one of the north branch.
  std::string foreign, north;
  // Both invoices are written straight into the database, one for company 77 and one for branch 2
  // of company 1, so only company or branch keeps them from the cashier.
  sandbox.server->storage().transaction([&](SQLite::Database& db) {
    db.exec(
        "INSERT INTO companies(id, ruc, razon_social) VALUES(77, '20111111111', 'Otra Empresa S.A.C.');"
        "INSERT INTO locations(id, idempresa, name) VALUES(77, 77, 'Única');");
    foreign = std::to_string(insert(db,
                                    "INSERT INTO invoices(idempresa, loc_id, cid, tipocomprobante, serie, correlativo,"
                                    " fecha, total) VALUES(77, 77, 1, 'F', 'F001', 1, '2026-01-05', '10.00')"));
    north = std::to_string(insert(db,
                                  "INSERT INTO invoices(idempresa, loc_id, cid, tipocomprobante, serie, correlativo,"
                                  " fecha, total) VALUES(1, 2, 1, 'B', 'B002', 1, '2026-01-05', '10.00')"));
  });

  struct Case {
    std::string request;
    int status;
    std::string field;     // the base64 rendering, or the message when refused
    std::string name;      // the file name answered
    std::string contains;  // in the decoded bytes, or the message
  };
  // File names are built from the issuer's RUC, a type code, the series and the number.
  const std::string stem = "20999123458-01-F001-00000001";
  // A4 is the default at 595 × 842 points; A5 is 420 × 595. The CDR is a zip, and the name of the
  // entry inside it is searched for in the raw bytes.
  const std::vector<Case> cases{
      {"/invoice_pdf?id=" + factura + "&doc_origin=", 200, "pdf", stem + ".pdf", "/MediaBox [ 0 0 595 842 ]"},
      {"/invoice_pdf?id=" + factura + "&paper_size=A5", 200, "pdf", stem + ".pdf", "/MediaBox [ 0 0 420 595 ]"},
      {"/invoice_pdf?id=" + factura + "&paper_size=A4", 200, "pdf", stem + ".pdf", "/MediaBox [ 0 0 595 842 ]"},
      {"/invoice_pdf?id=" + factura + "&paper_size=Carta", 422, "message", "", "Tamaño de papel no válido"},
      {"/invoice_xml?id=" + factura + "&doc_origin=", 200, "file", stem + ".xml", "<cbc:ID>F001-00000001</cbc:ID>"},
      {"/invoice_cdr?id=" + factura, 200, "file", "R-" + stem + ".zip", "R-" + stem + ".xml"},
      {"/invoice_pdf?id=" + nota, 200, "pdf", "NV-N001-00000001.pdf", "%PDF"},
      {"/invoice_xml?id=" + nota, 422, "message", "", "La nota de venta no tiene XML ni CDR"},
      {"/invoice_cdr?id=" + nota, 422, "message", "", "La nota de venta no tiene XML ni CDR"},
      // Credit and debit notes are not kept by the sandbox: the same id as a note is not found.
      {"/invoice_pdf?id=" + factura + "&doc_origin=nc", 404, "message", "", "Comprobante no encontrado"},
      {"/invoice_xml?id=" + factura + "&doc_origin=nd", 404, "message", "", "Comprobante no encontrado"},
      {"/invoice_pdf?id=999", 404, "message", "", "Comprobante no encontrado"},
      {"/invoice_pdf?id=" + foreign, 404, "message", "", "Comprobante no encontrado"},
      {"/invoice_cdr?id=" + foreign, 404, "message", "", "Comprobante no encontrado"},
      {"/invoice_xml?id=" + north, 404, "message", "", "Comprobante no encontrado"},
      {"/ticket?id=" + north, 404, "message", "", "Comprobante no encontrado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto res = sandbox.get(c.request, cashier);
    ASSERT_EQ(res->status, c.status) << res->body;
    auto answer = json(res);
    // Refusals compare the whole message, not a part of it.
    if (c.status != 200) {
      EXPECT_EQ(answer["message"], c.contains);
      continue;
    }
    EXPECT_EQ(answer["name"], c.name);
    auto bytes = base64Decode(answer[c.field].get<std::string>());
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_NE(bytes->find(c.contains), std::string::npos) << c.contains;
  }
}

}  // namespace

}  // namespace qm::sandbox
