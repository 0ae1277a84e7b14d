// "Nueva Venta" through the engine, against the sandbox service.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <thread>

#include "client/core/host_printer.hpp"
#include "client/core/screen_test.hpp"
#include "client/printing/print_settings.hpp"
#include "client/sales/pos/cart.hpp"
#include "client/sales/pos/pos_ops.hpp"
#include "client/sales/sales_routes.hpp"
#include "client/shared/pdf_text_testing.hpp"

namespace qm::sales {

namespace {

using nlohmann::json;
using testing::Fields;

// Fixture for the sale screen, driven through the engine against the sandbox service. Its helpers
// post the requests the page's own controls send and read back the HTML or the sandbox's tables,
// so a test reads like a cashier's steps.
struct PosScreen : testing::ScreenTest {
  // Each test's engine gets only the sales screens, which include this page, its cart endpoints
  // and the customer picker.
  void registerScreens(Engine& e) override { registerSalesScreens(e); }

  // A scanner types a code and presses Enter; the screen answers with the cart, a price dialog or
  // a notice. No match gives an empty body.
  http::Response scan(const std::string& code) { return post("/ventas/escanear", {{"q", code}}); }
  // Presses the price dialog's button number `choice` (0: the normal price), as the cashier does.
  http::Response pickPrice(const http::Response& chooser, size_t choice = 0) {
    // Each price button carries its fields as JSON in hx-vals, HTML-escaped inside the attribute.
    // The capture stops at the first double quote, so the JSON can only hold escaped quotes, which
    // unescape turns back.
    std::regex re("class=\"btn btn-secondary price-choice\"[^>]*hx-vals=\"([^\"]*)\"");
    std::vector<std::string> vals;
    for (auto it = std::sregex_iterator(chooser.body.begin(), chooser.body.end(), re); it != std::sregex_iterator();
         ++it)
      vals.push_back(unescape((*it)[1].str()));
    // An index past the buttons (or a response that was not the dialog) yields a body no assertion
    // can match, so the test fails on its check instead of throwing here.
    if (choice >= vals.size()) return http::Response::html("<no price dialog>");
    Fields fields;
    // The chosen button's JSON object is turned into form fields. get<std::string> throws if a
    // value is not a string, so every hx-vals value must be quoted.
    auto chosen = json::parse(vals[choice]);
    for (auto it = chosen.begin(); it != chosen.end(); ++it)
      fields.emplace_back(it.key(), it.value().get<std::string>());
    // Posting those fields is what the button itself does; the answer is the updated cart, closing
    // the dialog.
    return post("/ventas/carrito/agregar", fields);
  }
  // A scan that opens the price dialog (the demo products have a minimum price) and takes the
  // normal price.
  http::Response scanAtNormalPrice(const std::string& code) {
    // Only a product with a minimum price opens the dialog; any other scan is returned as it came.
    auto res = scan(code);
    return has(res, "Seleccionar precio") ? pickPrice(res) : res;
  }

  // What the sandbox stored: the last document's request as it was sent, a gift card's balance.
  json lastIssueRequest() {
    auto db = sandboxDb();
    // The highest id is the newest document, so this reads the request of the sale just confirmed.
    SQLite::Statement q(db, "SELECT request FROM invoices ORDER BY id DESC LIMIT 1");
    // With allow_exceptions off, a stored request that is not JSON parses to a discarded value
    // instead of throwing. No row gives null, so indexing it yields null and the EXPECT_EQs fail
    // cleanly.
    return q.executeStep() ? json::parse(q.getColumn(0).getString(), nullptr, false) : json();
  }
  std::string giftCardBalance(const std::string& code) {
    auto db = sandboxDb();
    // The code is bound as given: callers pass the stored upper-case form, since the screen
    // upper-cases what is typed.
    SQLite::Statement q(db, "SELECT balance FROM gift_cards WHERE code = ?");
    q.bind(1, code);
    // An unknown code returns "", which no balance compares equal to.
    return q.executeStep() ? q.getColumn(0).getString() : "";
  }
  // The payment dialog's field edits, as the dialog posts them.
  http::Response editPayment(const std::string& action, const std::string& field, const std::string& value,
                             const std::string& line = "") {
    // The dialog names the edited field in "campo" and sends its value under that same name. Here
    // both come from `field`, so editPayment("metodo", "metodo-1", X) posts campo=metodo-1 and
    // metodo-1=X.
    Fields fields{{"accion", action}, {"campo", field}, {field, value}};
    // Only line-level actions (method, amount, gift card) carry the payment line's index;
    // sale-wide switches such as detraction leave it out.
    if (!line.empty()) fields.emplace_back("linea", line);
    return post("/ventas/cobro/editar", fields);
  }
  // A cashier with an open drawer and one product in the cart, its price set to `price`.
  void saleOf(const std::string& price, const std::string& qty = "1") {
    signIn("cajero");
    // A cashier cannot sell until a cash session is open. The opening amount only has to be a
    // valid number.
    post("/ventas/caja/abrir", {{"cash", "100"}});
    get("/ventas", false);
    // P0001 is the demo's oil at 9.50; pid 1 is its cart line.
    scanAtNormalPrice("P0001");
    // The price is overwritten after the scan, so saleOf("30") gives a 30.00 total whatever the
    // catalogue price.
    post("/ventas/carrito/precio", {{"pid", "1"}, {"precio", price}});
    // The default quantity of one needs no request; any other is typed into the line as the
    // cashier would.
    if (qty != "1") post("/ventas/carrito/cantidad", {{"pid", "1"}, {"cantidad", qty}});
  }

  // What the sandbox holds, one row per line as "a|b|c" (a quick look at its tables).
  std::vector<std::string> sandboxRows(const std::string& sql) {
    auto db = sandboxDb();
    SQLite::Statement q(db, sql);
    std::vector<std::string> out;
    while (q.executeStep()) {
      std::string row;
      // Columns are joined with "|" whatever their type, so numbers come out as SQLite prints
      // them, e.g. "2|47.000".
      for (int i = 0; i < q.getColumnCount(); ++i) row += (i ? "|" : "") + q.getColumn(i).getString();
      out.push_back(row);
    }
    return out;
  }

  static std::string inputValue(const http::Response& res, const std::string& name) {
    std::smatch m;
    // Matches only when the name attribute comes before value in the same tag. "<no field>" keeps
    // a missing input distinct from an empty one, which is "".
    std::regex re("name=\"" + name + "\"[^>]*value=\"([^\"]*)\"");
    return std::regex_search(res.body, m, re) ? m[1].str() : "<no field>";
  }
  static bool isChecked(const http::Response& res, const std::string& id) {
    // Checks that "checked" appears after the id inside the tag; it reads no value.
    return std::regex_search(res.body, std::regex("id=\"" + id + "\"[^>]*checked"));
  }
  // The value of the input `cssClass` inside the cart line of product `pid`.
  static std::string lineInput(const http::Response& res, const std::string& pid, const std::string& cssClass) {
    // Without the line's wrapper the product is not in the cart, reported as "<no line>".
    auto at = res.body.find("id=\"pos-line-" + pid + "\"");
    if (at == std::string::npos) return "<no line>";
    std::smatch m;
    std::string rest = res.body.substr(at);
    // The search runs from the line's id to the end of the body, so the first input with that
    // class after the wrapper is taken.
    std::regex re(cssClass + "\"[^>]*value=\"([^\"]*)\"");
    return std::regex_search(rest, m, re) ? m[1].str() : "";
  }
};

TEST_F(PosScreen, ScannedSaleWithCustomerAndDiscount) {
  // The owner needs no cash session; the first boleta number of the demo series is 1.
  signIn("dueno");
  auto page = get("/ventas", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "Nueva Venta"));
  // A new sale starts as a boleta (series B001) for the walk-in customer.
  EXPECT_EQ(textOf(page, "pos-number"), "B001-00000001");
  EXPECT_EQ(textOf(page, "pos-customer-name"), "CLIENTES VARIOS");
  EXPECT_TRUE(has(page, "id=\"pos-type-F\""));
  EXPECT_TRUE(has(page, "id=\"pos-card-1\""));
  // Charging stays disabled while the cart is empty.
  EXPECT_TRUE(has(page, "id=\"pos-charge\" disabled"));

  // Two products by their code, as a scanner types them and presses Enter.
  auto chooser = scan("P0001");
  // The price choice opens in the shared modal instead of the cart area.
  EXPECT_EQ(chooser.header("HX-Retarget"), "#qm-modal");
  EXPECT_TRUE(has(chooser, "Seleccionar precio"));
  // (9.00 − 9.50) / 9.50 = −5.26 %, shown with one decimal as −5.3 %.
  EXPECT_TRUE(has(chooser, "-5.3%"));  // 9.00 against 9.50
  auto first = pickPrice(chooser);
  EXPECT_TRUE(has(first, "Aceite vegetal 1 L - La Cocinera"));
  // Choosing the price both closes the dialog and tells the page a line was added, through
  // HX-Trigger events.
  EXPECT_TRUE(events(first).contains("qm:close-dialog"));
  EXPECT_TRUE(events(first).contains("qm:pos-added"));
  // The code matches without regard to case: "p0002" finds P0002.
  auto second = scanAtNormalPrice("p0002");
  EXPECT_EQ(lineInput(second, "2", "pos-line-qty"), "1");
  EXPECT_EQ(textOf(second, "pos-count"), "2");
  // 9.50 + 4.20 = 13.70 over two lines of one unit each.
  EXPECT_EQ(textOf(second, "pos-total"), "PEN 13.70");
  // Nothing matches: nothing changes and the text stays.
  auto none = scan("ZZZ-NO-EXISTE");
  // An unknown code gets an empty answer and no event, so the page keeps the scanner's text and
  // the cart as they were.
  EXPECT_TRUE(none.body.empty());
  EXPECT_FALSE(events(none).contains("qm:pos-added"));

  // The card now says it is in the cart.
  auto cards = get("/ventas/productos?q=Aceite");
  // The product grid marks the cards of products already in the cart.
  EXPECT_TRUE(has(cards, "✓ CARGADO"));

  // "cantidad" sets the quantity outright, while "delta" below adds to it.
  auto typed = post("/ventas/carrito/cantidad", {{"pid", "2"}, {"cantidad", "3"}});
  EXPECT_EQ(lineInput(typed, "2", "pos-line-qty"), "3");
  auto plus = post("/ventas/carrito/cantidad", {{"pid", "1"}, {"delta", "1"}});
  auto minus = post("/ventas/carrito/cantidad", {{"pid", "1"}, {"delta", "-1"}});
  // +1 then −1 leaves the oil at one unit.
  EXPECT_EQ(lineInput(minus, "1", "pos-line-qty"), "1");
  EXPECT_EQ(textOf(minus, "pos-total"), "PEN 22.10");  // 9.50 + 3 × 4.20
  // The totals treat prices as IGV-inclusive at 18 %: 22.10 / 1.18 = 18.728 → 18.73.
  EXPECT_EQ(textOf(minus, "pos-op-gravada"), "PEN 18.73");
  // The tax is what remains: 22.10 − 18.73 = 3.37.
  EXPECT_EQ(textOf(minus, "pos-igv"), "PEN 3.37");

  // A company: factura, and boleta is refused while it is the customer.
  auto chosen = post("/clientes/selector/ventas/elegir", {{"tipo_eleccion", "registrado"},
                                                          {"id", "6"},
                                                          {"name", "Distribuidora Los Andes E.I.R.L."},
                                                          {"numdoc", "20999543210"},
                                                          {"iddoc", "6"},
                                                          {"es_agente_retencion", "0"}});
  // The picker's choice re-renders the cart's side panel, not the modal it was opened in.
  EXPECT_EQ(chosen.header("HX-Retarget"), "#pos-side");
  EXPECT_EQ(textOf(chosen, "pos-customer-doc"), "RUC 20999543210");
  // An 11-digit RUC turns the sale into a factura, series F001, with its own first number.
  EXPECT_EQ(textOf(chosen, "pos-number"), "F001-00000001");
  EXPECT_TRUE(has(chosen, "id=\"pos-type-F\" aria-pressed=\"true\""));
  // Asking for a boleta while a RUC holder is the customer is refused with a notice, and the
  // number stays on F001.
  auto boleta = post("/ventas/tipo", {{"tipo", "B"}});
  EXPECT_NE(notices(boleta).find("El cliente actual tiene RUC (11 dígitos). No se puede emitir Boleta a un RUC."),
            std::string::npos);
  EXPECT_EQ(textOf(boleta, "pos-number"), "F001-00000001");

  // 10 % of 22.10, spread over the lines.
  auto discounted = post("/ventas/descuento-global", {{"tipo_descuento", "percent"}, {"descuento_global", "10"}});
  EXPECT_EQ(textOf(discounted, "pos-discount-applied"), "PEN -2.21");
  EXPECT_EQ(textOf(discounted, "pos-total"), "PEN 19.89");
  // 19.89 / 1.18 = 16.856 → 16.86 taxed base.
  EXPECT_EQ(textOf(discounted, "pos-op-gravada"), "PEN 16.86");
  // IGV 19.89 − 16.86 = 3.03. The discount is spread over the lines, so no per-item discount row
  // appears.
  EXPECT_EQ(textOf(discounted, "pos-igv"), "PEN 3.03");
  EXPECT_FALSE(has(discounted, "Descuentos por ítem"));

  // A line discount shows apart; the whole page, read again, keeps the sale.
  auto lineOff = post("/ventas/carrito/descuento", {{"pid", "1"}, {"descuento", "0.50"}});
  EXPECT_EQ(textOf(lineOff, "pos-item-discounts"), "PEN -0.50");
  // The full page, loaded again, rebuilds the same sale, customer included.
  auto again = get("/ventas", false);
  EXPECT_EQ(textOf(again, "pos-customer-name"), "Distribuidora Los Andes E.I.R.L.");
  // The percentage now applies after the line discount: (22.10 − 0.50) × 10 % = 2.16.
  EXPECT_EQ(textOf(again, "pos-discount-applied"), "PEN -2.16");

  // Emptying clears the lines and the totals drop to zero.
  auto emptied = post("/ventas/carrito/vaciar", {});
  EXPECT_TRUE(has(emptied, "El carrito está vacío."));
  EXPECT_EQ(textOf(emptied, "pos-total"), "PEN 0.00");
}

TEST_F(PosScreen, APageLoadedByTheBrowserAsksForItsWindowsCart) {
  signIn("dueno");
  // The line exists in the window the fixture's requests name by default.
  ASSERT_TRUE(has(scanAtNormalPrice("P0001"), "id=\"pos-line-1\""));
  // A plain navigation does not carry the window id: the cart is not guessed, it is asked for.
  auto page = get("/ventas", false, window(""));
  EXPECT_FALSE(has(page, "id=\"pos-line-1\""));
  // The page then loads the cart by itself once the browser has a window id, so each tab gets its
  // own sale.
  EXPECT_TRUE(has(page, "hx-get=\"/ventas/carrito\" hx-trigger=\"load\""));
  auto side = get("/ventas/carrito");
  EXPECT_TRUE(has(side, "id=\"pos-line-1\""));
  // The cart fragment announces itself with this event.
  EXPECT_TRUE(events(side).contains("qm:pos-cart-changed"));
  // Another window of the same browser has its own sale.
  EXPECT_TRUE(has(get("/ventas/carrito", true, window("tab-2")), "El carrito está vacío."));
}

TEST_F(PosScreen, StockRefusals) {
  // Signing in at branch 2, whose stock differs from the main one.
  signIn("dueno", "2");
  // Sin stock at this branch.
  auto out = scan("P0005");
  EXPECT_NE(
      notices(out).find(R"(No hay stock de \"Plátano de seda (unidad)\" en la sede actual. Consulta las otras sedes.)"),
      std::string::npos)
      << notices(out);
  EXPECT_TRUE(has(out, "El carrito está vacío."));
  // The card shows the product as sold out.
  EXPECT_TRUE(has(get("/ventas/productos?q=P0005"), "AGOTADO"));

  // Two in stock: the third press is refused, and so is typing past it.
  ASSERT_TRUE(has(scanAtNormalPrice("P0007"), "Cuaderno"));
  scan("P0007");
  // The third unit would exceed stock, so the line stays at two and the notice names the maximum.
  auto third = scan("P0007");
  EXPECT_NE(
      notices(third).find(R"(Stock insuficiente para \"Cuaderno cuadriculado A4 100 hojas\". Máximo disponible: 2)"),
      std::string::npos)
      << notices(third);
  EXPECT_EQ(lineInput(third, "7", "pos-line-qty"), "2");
  // Typing a quantity past stock is refused as well, with a shorter notice.
  auto typed = post("/ventas/carrito/cantidad", {{"pid", "7"}, {"cantidad", "5"}});
  EXPECT_NE(notices(typed).find("Stock insuficiente (2 disponible)"), std::string::npos);
  // Leaving the field empty removes the line.
  auto removed = post("/ventas/carrito/cantidad", {{"pid", "7"}, {"cantidad", ""}});
  EXPECT_TRUE(has(removed, "El carrito está vacío."));
}

TEST_F(PosScreen, CashSessionGateOpensTheSale) {
  // The cashier, unlike the owner, has no cash session yet.
  signIn("cajero");
  // A fresh cashier: series and certificate exist, the cash session is closed.
  auto gate = get("/ventas/bloqueo");
  EXPECT_TRUE(has(gate, "Apertura de Caja")) << gate.body;
  EXPECT_TRUE(has(gate, "Efectivo (PEN)"));
  // A non-numeric amount is refused with a notice.
  auto bad = post("/ventas/caja/abrir", {{"cash", "abc"}});
  EXPECT_NE(notices(bad).find("Ingresa montos válidos"), std::string::npos);
  // An empty card amount is accepted next to a valid cash one, and the browser is sent back to the
  // sale.
  auto opened = post("/ventas/caja/abrir", {{"cash", "150.50"}, {"card", ""}});
  EXPECT_EQ(opened.header("HX-Redirect"), "/ventas") << opened.body << notices(opened);
  // With the session open the gate returns nothing.
  EXPECT_TRUE(get("/ventas/bloqueo").body.empty());
}

TEST_F(PosScreen, CurrencyRateDateAndLayout) {
  signIn("dueno");
  get("/ventas", false);
  ASSERT_TRUE(has(scanAtNormalPrice("P0001"), "id=\"pos-line-1\""));  // 9.50 soles
  // An amount discount of 3.719 soles, chosen to become exactly 1.00 dollar at the rate used
  // below.
  post("/ventas/descuento-global", {{"tipo_descuento", "amount"}, {"descuento_global", "3.719"}});

  // No euro rate in the service: nothing changes.
  auto euro = post("/ventas/moneda", {{"moneda", "EUR"}});
  EXPECT_NE(notices(euro).find("No hay tipo de cambio para convertir PEN a EUR"), std::string::npos) << notices(euro);
  EXPECT_EQ(lineInput(euro, "1", "pos-line-price"), "9.50");

  // Dollars at today's 3.719: prices and the amount discount follow, "T.C." shows the rate.
  auto usd = post("/ventas/moneda", {{"moneda", "USD"}});
  // 9.50 / 3.719 = 2.554 → 2.55.
  EXPECT_EQ(lineInput(usd, "1", "pos-line-price"), "2.55");
  EXPECT_TRUE(has(usd, "value=\"3.719\"")) << usd.body;
  // 3.719 / 3.719 = 1.00: an amount discount is converted with the prices.
  EXPECT_TRUE(has(usd, "value=\"1.00\"")) << "the amount discount converted";
  // 2.55 − 1.00 = 1.55.
  EXPECT_EQ(textOf(usd, "pos-total"), "USD 1.55");
  // An edited rate applies to the next product.
  post("/ventas/tipo-cambio", {{"tc", "4"}});
  auto next = scanAtNormalPrice("P0002");  // 4.20 soles at 4
  // 4.20 / 4 = 1.05.
  EXPECT_EQ(lineInput(next, "2", "pos-line-price"), "1.05");
  // A rate of zero is refused.
  EXPECT_NE(notices(post("/ventas/tipo-cambio", {{"tc", "0"}})).find("mayor a 0"), std::string::npos);

  // Dates: a future one is refused and the field keeps today.
  auto future = post("/ventas/fecha", {{"fecha", "2999-01-01"}});
  // A future issue date is refused.
  EXPECT_NE(notices(future).find("No se puede emitir con fecha futura."), std::string::npos);

  // The form layout keeps the same sale.
  auto switched = post("/ventas/modo", {{"modo", "form"}});
  EXPECT_EQ(switched.header("HX-Redirect"), "/ventas");
  auto form = get("/ventas", false);
  EXPECT_TRUE(has(form, "Producto / descripción"));
  // The form layout shows its trial notice on the first visit only, as the next line checks.
  EXPECT_TRUE(has(form, "Estás probando el formato Formulario"));
  EXPECT_TRUE(has(form, "id=\"pos-line-2\""));
  EXPECT_FALSE(has(get("/ventas", false), "Estás probando el formato Formulario"));  // once
  auto list = get("/ventas/productos?vista=lista&q=aceite");
  // The list view of the product search shows the branch's stock with its unit code.
  EXPECT_TRUE(has(list, "Stock sede actual: 48 NIU")) << list.body;
  post("/ventas/modo", {{"modo", "pos"}});
  // Back in the point-of-sale layout, the invitation to try the form shows on every visit until
  // declined.
  EXPECT_TRUE(has(get("/ventas", false), "Prueba el formato Formulario"));
  EXPECT_TRUE(has(get("/ventas", false), "Prueba el formato Formulario"));  // each visit
  // "Ahora no" is remembered: not asked again, in either layout.
  post("/ventas/modo/no-invitar", {});
  EXPECT_FALSE(has(get("/ventas", false), "Prueba el formato Formulario"));
  post("/ventas/modo", {{"modo", "form"}});
  EXPECT_TRUE(has(get("/ventas", false), "Estás probando el formato Formulario"));
  post("/ventas/modo", {{"modo", "pos"}});
  EXPECT_FALSE(has(get("/ventas", false), "Prueba el formato Formulario"));
}

TEST_F(PosScreen, HandOverFillsTheSaleOnce) {
  signIn("dueno");
  // The hand-over carries a sale id, the customer and the items to add, each with its own
  // quantity.
  json data = {
      {"saleId", "q-1"},
      {"client", {{"id", "2"}, {"name", "María Elena Quispe Huamán"}, {"numdoc", "45781236"}, {"idtipodoc", "1"}}},
      {"itemsToAdd",
       json::array(
           {{{"product",
              {{"pid", "3"}, {"product_name", "Gaseosa"}, {"qty", "120"}, {"product_price", "2.50"}, {"tipo", "P"}}},
             {"qty", "4"}}})}};
  auto filled = post("/ventas/llenar", {{"datos", data.dump()}});
  // The item's own "qty" of 120 inside "product" is not the quantity added; the outer "qty" of 4
  // is.
  EXPECT_EQ(lineInput(filled, "3", "pos-line-qty"), "4");
  EXPECT_EQ(textOf(filled, "pos-customer-name"), "María Elena Quispe Huamán");
  // Sending the same hand-over again leaves the line at 4: it is applied once, not added twice.
  auto again = post("/ventas/llenar", {{"datos", data.dump()}});
  EXPECT_EQ(lineInput(again, "3", "pos-line-qty"), "4");
  auto search = post("/ventas/llenar", {{"datos", json{{"prodSearch", "arroz"}}.dump()}});
  // A hand-over with only a search term fills nothing and passes the term to the page in an event
  // header.
  EXPECT_NE(search.header("HX-Trigger-After-Settle").value_or("").find("arroz"), std::string::npos);
}

TEST_F(PosScreen, ChargingIssuesTheDocumentAndStartsANewSale) {
  signIn("cajero");
  // Charging needs an open cash session, hence the redirect check.
  ASSERT_EQ(post("/ventas/caja/abrir", {{"cash", "100"}}).header("HX-Redirect"), "/ventas");
  get("/ventas", false);
  scanAtNormalPrice("P0001");  // 9.50
  auto dialog = get("/ventas/cobro");
  EXPECT_TRUE(has(dialog, "Cobrar venta"));
  // The dialog shows the sale's total and the number it will take.
  EXPECT_EQ(textOf(dialog, "payment-total"), "PEN 9.50");
  EXPECT_EQ(textOf(dialog, "payment-number"), "B001-00000001");
  EXPECT_TRUE(has(dialog, "Generar Boleta de venta electrónica"));
  // The button shows a busy label while the document is being issued.
  EXPECT_TRUE(has(dialog, "data-busy-label=\"Procesando...\""));
  // The cart's charge button names the document type.
  EXPECT_TRUE(has(get("/ventas/carrito"), "🧾 Boleta de venta electrónica</button>"));

  // Paid with a 20: the change shows.
  auto paid =
      post("/ventas/cobro/editar", {{"accion", "monto"}, {"linea", "0"}, {"campo", "monto-0"}, {"monto-0", "20"}});
  // 20.00 − 9.50 = 10.50 change.
  EXPECT_EQ(textOf(paid, "payment-change"), "PEN 10.50");

  // Confirming sends the sale to the service; the answer replaces the dialog with the success
  // view.
  auto issued = post("/ventas/cobro/confirmar", {{"notas", "Sin bolsa"}});
  EXPECT_EQ(issued.header("HX-Retarget"), "#qm-modal") << issued.body;
  EXPECT_TRUE(has(issued, "Venta Exitosa"));
  EXPECT_TRUE(has(issued, "B001-00000001"));
  std::smatch id;
  // The success view links the ticket by the document's id.
  ASSERT_TRUE(std::regex_search(issued.body, id, std::regex("/ventas/ticket\\?id=([0-9]+)")));
  auto ticket = get("/ventas/ticket?id=" + id[1].str());
  EXPECT_EQ(ticket.header("Content-Type"), "application/pdf");
  // The ticket is served as a PDF.
  EXPECT_EQ(ticket.body.substr(0, 4), "%PDF");

  // A new sale: empty cart, the walk-in customer, the next number.
  auto side = get("/ventas/carrito");
  EXPECT_TRUE(has(side, "El carrito está vacío."));
  EXPECT_EQ(textOf(side, "pos-number"), "B001-00000002");
  EXPECT_EQ(textOf(side, "pos-customer-name"), "CLIENTES VARIOS");
  // The next sale's cash line takes its total again, and it is issued with the next number.
  scanAtNormalPrice("P0002");  // 4.20
  // The next sale's cash line takes its own total, 4.20, not the earlier 20.
  EXPECT_TRUE(has(get("/ventas/cobro"), "value=\"4.20\""));
  // A confirm without a payment edit pays the exact total in cash.
  EXPECT_TRUE(has(post("/ventas/cobro/confirmar", {}), "B001-00000002"));
}

// The customer list comes sorted by name: a company whose name merely contains "VARIOS" comes
// first, yet the sale starts with the one the service marks as its walk-in customer.
TEST_F(PosScreen, ANewSaleStartsWithTheMarkedWalkInCustomerAndIssuesItABoleta) {
  // A company named "AGRO VARIOS S.A.C." sorts before "CLIENTES VARIOS", so picking the first
  // match by name would choose it.
  sandboxDb().exec(
      "INSERT INTO customers(idempresa, name, tipodoc, numdoc, address)"
      " VALUES (1, 'AGRO VARIOS S.A.C.', '6', '20999123458', 'Av. Perú 120')");
  saleOf("9.50");
  // Two sales in a row, each checked to start with the walk-in customer and the next number.
  for (const char* number : {"B001-00000001", "B001-00000002"}) {
    auto side = get("/ventas/carrito");
    EXPECT_EQ(textOf(side, "pos-customer-name"), "CLIENTES VARIOS");
    EXPECT_EQ(textOf(side, "pos-number"), number);
    get("/ventas/cobro");
    // Confirming straight away pays the exact total in cash.
    auto issued = post("/ventas/cobro/confirmar", {});
    ASSERT_TRUE(has(issued, "Venta Exitosa")) << textOf(issued, "payment-error") << notices(issued);
    // The walk-in customer travels as customer 1 with document type 1 and number "00000000".
    auto request = lastIssueRequest();
    EXPECT_EQ(request["tipocomp"], "B");
    EXPECT_EQ(request["customer_id"], "1");
    EXPECT_EQ(request["idtipodoc"], "1");
    EXPECT_EQ(request["numdoc"], "00000000");
    EXPECT_EQ(request["nombre"], "CLIENTES VARIOS");
    // The next sale starts with the walk-in customer again.
    scanAtNormalPrice("P0002");
  }
  // Both documents stored by the service reference customer 1 with document type 1.
  EXPECT_EQ(sandboxRows("SELECT cid, customer_tipodoc FROM invoices WHERE serie = 'B001' ORDER BY id"),
            (std::vector<std::string>{"1|1", "1|1"}));
}

TEST_F(PosScreen, AnAnswerLostAfterTheSaleWasStoredLeavesOneDocument) {
  signIn("cajero");
  // An opening amount of zero is valid.
  post("/ventas/caja/abrir", {{"cash", "0"}});
  get("/ventas", false);
  scanAtNormalPrice("P0002");
  get("/ventas/cobro");
  // The service stores the sale, then the connection drops before its answer arrives.
  control("DELETE", "/_stats");
  // The next call to the issuing endpoint is stored, then its connection dropped before answering.
  control("POST", "/_faults", {{"mode", "drop-after"}, {"count", "1"}, {"path", "/generar_comprobante"}});
  auto first = post("/ventas/cobro/confirmar", {});
  // The first confirm may fail on the dropped answer; confirming again is what the cashier would
  // do.
  auto issued = has(first, "Venta Exitosa") ? first : post("/ventas/cobro/confirmar", {});
  EXPECT_TRUE(has(issued, "Venta Exitosa")) << issued.body;
  // The retry is answered with the stored document's number, not a new one.
  EXPECT_TRUE(has(issued, "B001-00000001"));  // the first document, answered again
  auto stats = control("GET", "/_stats");
  // At least two calls reached the service, yet the number sequence moved by one only.
  EXPECT_GE(stats["data"]["paths"].value("/generar_comprobante", 0L), 2L);
  // One document: the next number is 2.
  EXPECT_EQ(textOf(get("/ventas/carrito"), "pos-number"), "B001-00000002");
}

TEST_F(PosScreen, ChargingShortOrRefusedKeepsTheSale) {
  signIn("cajero");
  post("/ventas/caja/abrir", {{"cash", "0"}});
  get("/ventas", false);
  scanAtNormalPrice("P0002");  // 4.20
  get("/ventas/cobro");
  auto owing =
      post("/ventas/cobro/editar", {{"accion", "monto"}, {"linea", "0"}, {"campo", "monto-0"}, {"monto-0", "1"}});
  EXPECT_TRUE(has(owing, "Saldo a adeudar: <strong class=\"mono\" id=\"payment-owed\">PEN 3.20<")) << owing.body;
  // A short payment is refused with an error in the dialog, and no document is issued.
  auto shortPaid = post("/ventas/cobro/confirmar", {});
  EXPECT_FALSE(textOf(shortPaid, "payment-error").empty()) << shortPaid.body;
  EXPECT_FALSE(has(shortPaid, "Venta Exitosa"));
  // The refusal kept the cart; paid in full, it goes through.
  post("/ventas/cobro/editar", {{"accion", "monto"}, {"linea", "0"}, {"campo", "monto-0"}, {"monto-0", "4.20"}});
  auto side = get("/ventas/carrito");
  EXPECT_EQ(lineInput(side, "2", "pos-line-qty"), "1");
  auto issued = post("/ventas/cobro/confirmar", {});
  EXPECT_TRUE(has(issued, "Venta Exitosa")) << issued.body;
}

TEST_F(PosScreen, GiftCardPaysPartAndTheRestInCash) {
  saleOf("30");
  ASSERT_EQ(textOf(get("/ventas/cobro"), "payment-total"), "PEN 30.00");
  post("/ventas/cobro/editar", {{"accion", "agregar"}});
  // The card method asks for the code instead of an amount.
  auto asked = editPayment("metodo", "metodo-1", "Tarjeta de Regalo (GiftCard)", "1");
  EXPECT_TRUE(has(asked, "placeholder=\"Código de 8 dígitos...\"")) << asked.body;
  EXPECT_TRUE(has(asked, "id=\"payment-gift-apply-1\""));
  // The cash line still holds the whole 30.00 until a card is applied.
  EXPECT_EQ(inputValue(asked, "monto-0"), "30.00");

  struct Refusal {
    const char* typed;
    const char* message;
    const char* kept;  // the field as shown again
  };
  // Each refused code: a blank one is trimmed and reported as missing; an unknown one is
  // upper-cased, reported and kept in the field.
  const Refusal refusals[] = {
      {"  ", "Ingrese el código de la tarjeta", ""},
      {"gc999999", "La tarjeta no es válida, no existe o ya venció", "GC999999"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.typed);
    auto refused = editPayment("giftcard", "gift-1", r.typed, "1");
    EXPECT_EQ(textOf(refused, "payment-gift-error-1"), r.message) << refused.body;
    EXPECT_NE(notices(refused).find(r.message), std::string::npos);
    // The field shows the code as the screen read it, upper-cased, or empty for a blank.
    EXPECT_EQ(inputValue(refused, "gift-1"), r.kept);
    // A refused card leaves the cash line at the full total.
    EXPECT_EQ(inputValue(refused, "monto-0"), "30.00");
  }

  // GC200020 holds 20.00: it takes the card line's place and the cash line keeps the rest.
  auto applied = editPayment("giftcard", "gift-1", "gc200020", "1");
  EXPECT_NE(notices(applied).find("S/ 20.00 aplicados con éxito"), std::string::npos) << notices(applied);
  // The card's 20.00 moves off the cash line, leaving 30.00 − 20.00 = 10.00.
  EXPECT_EQ(inputValue(applied, "monto-0"), "10.00");
  EXPECT_EQ(textOf(applied, "payment-gift-code-1"), "GC200020");
  EXPECT_EQ(textOf(applied, "payment-gift-amount-1"), "20.00");
  // Card and cash now cover the total, so nothing is shown as owed.
  EXPECT_FALSE(has(applied, "payment-owed"));
  // The check tells the whole balance: the same card is not applied twice.
  post("/ventas/cobro/editar", {{"accion", "agregar"}});
  editPayment("metodo", "metodo-2", "Tarjeta de Regalo (GiftCard)", "2");
  // The same code on a second card line is refused, because its balance is already taken in this
  // sale.
  auto twice = editPayment("giftcard", "gift-2", "GC200020", "2");
  EXPECT_EQ(textOf(twice, "payment-gift-error-2"), "La tarjeta GC200020 ya está aplicada en esta venta");
  // The extra line is removed before charging, leaving cash and one card.
  post("/ventas/cobro/editar", {{"accion", "quitar"}, {"linea", "2"}});

  auto issued = post("/ventas/cobro/confirmar", {});
  ASSERT_TRUE(has(issued, "Venta Exitosa")) << issued.body;
  // A notice mentioning GiftCard would mean the card failed to be charged after issuing.
  EXPECT_EQ(notices(issued).find("GiftCard"), std::string::npos) << notices(issued);  // charged once, no failure
  // The card was charged its full 20.00.
  EXPECT_EQ(giftCardBalance("GC200020"), "0.00");
  auto pagos = lastIssueRequest()["pagos"];
  ASSERT_EQ(pagos.size(), 2u) << pagos.dump();
  EXPECT_EQ(pagos[0]["metodo"], "Efectivo");
  // The issued request carries amounts as JSON numbers: cash 10 and card 20 add up to 30.
  EXPECT_EQ(pagos[0]["monto_pagado"], 10);
  EXPECT_EQ(pagos[1]["metodo"], "Tarjeta de Regalo (GiftCard)");
  EXPECT_EQ(pagos[1]["monto_pagado"], 20);
  // The card's code travels as the payment's reference.
  EXPECT_EQ(pagos[1]["ref"], "GC200020");
}

TEST_F(PosScreen, GiftCardOnTheOnlyLineLeavesTheRestToCash) {
  saleOf("30");
  get("/ventas/cobro");
  editPayment("metodo", "metodo-0", "Tarjeta de Regalo (GiftCard)", "0");
  auto applied = editPayment("giftcard", "gift-0", "GC200020", "0");
  EXPECT_TRUE(has(applied, "<option value=\"Efectivo\" selected>")) << applied.body;
  EXPECT_EQ(inputValue(applied, "monto-0"), "10.00");
  // 30.00 − 20.00 leaves 10.00 on cash, and the card line holds 20.00.
  EXPECT_EQ(textOf(applied, "payment-gift-amount-1"), "20.00");
  // The service cannot be reached: the card cannot be checked.
  control("POST", "/_faults", {{"mode", "500"}, {"count", "0"}, {"path", "/giftcards_check"}});
  post("/ventas/cobro/editar", {{"accion", "agregar"}});
  editPayment("metodo", "metodo-2", "Tarjeta de Regalo (GiftCard)", "2");
  auto down = editPayment("giftcard", "gift-2", "GC100050", "2");
  // An unreachable check is reported as a connection problem, not as an invalid card.
  EXPECT_EQ(textOf(down, "payment-gift-error-2"), "No se pudo verificar la tarjeta. Verifique su conexión.");
}

TEST_F(PosScreen, SunatExtrasTravelWithTheSale) {
  // Price 100 × quantity 10 = 1,000.00.
  saleOf("100", "10");  // 1,000.00
  // A RUC holder makes the sale a factura, for which the extras apply.
  post("/clientes/selector/ventas/elegir", {{"tipo_eleccion", "registrado"},
                                            {"id", "6"},
                                            {"name", "Distribuidora Los Andes E.I.R.L."},
                                            {"numdoc", "20999543210"},
                                            {"iddoc", "6"}});
  auto dialog = get("/ventas/cobro");
  EXPECT_TRUE(has(dialog, "⚙️ CONFIGURACIÓN ADICIONAL (SUNAT)"));
  // The extras section starts closed.
  EXPECT_TRUE(has(dialog, "<details class=\"payment-extras\" id=\"payment-extras\">")) << "closed until used";
  EXPECT_TRUE(has(dialog, "> Percepción (2%)</label>")) << "the demo company is a perception agent";

  // Turning detraction on opens the section and picks code 022 at 12 %.
  auto on = editPayment("detraccion", "detraccion", "1");
  EXPECT_TRUE(has(on, "id=\"payment-extras\" open"));
  EXPECT_TRUE(has(on, "<option value=\"022\" selected>022 - Otros servicios empresariales (12%)</option>"));
  // 1,000.00 × 12 % = 120.00.
  EXPECT_EQ(textOf(on, "payment-detraction-spot"), "Monto SPOT (12%): S/ 120.00");
  // Code 027 brings its own 4 %: 1,000.00 × 4 % = 40.00.
  EXPECT_EQ(textOf(editPayment("detraccion-codigo", "detraccion-codigo", "027"), "payment-detraction-spot"),
            "Monto SPOT (4%): S/ 40.00");
  // A rate over 100 is refused and the field keeps the last valid rate, 4.
  auto badRate = editPayment("detraccion-tasa", "detraccion-tasa", "150");
  EXPECT_NE(notices(badRate).find("Ingresa una tasa válida (de 0 a 100)."), std::string::npos);
  EXPECT_EQ(inputValue(badRate, "detraccion-tasa"), "4");

  // Retention and detraction exclude each other.
  auto retention = editPayment("retencion", "retencion", "1");
  EXPECT_TRUE(isChecked(retention, "payment-retention-on"));
  EXPECT_FALSE(isChecked(retention, "payment-detraction-on"));
  // The retention amount on 1,000.00 is 30.00, 3 % of the total.
  EXPECT_EQ(textOf(retention, "payment-retention-amount"), "Monto Retención: PEN 30.00");
  EXPECT_TRUE(has(retention, "Verifique que su cliente sea agente de retención."));
  // Turning detraction back on turns retention off.
  auto back = editPayment("detraccion", "detraccion", "1");
  EXPECT_FALSE(isChecked(back, "payment-retention-on"));

  // An earlier advance to deduct.
  editPayment("anticipo", "anticipo", "1");
  editPayment("anticipo-tipo", "anticipo-tipo", "04");
  editPayment("anticipo-numero", "anticipo-numero", " f001-00000007 ");
  auto advance = editPayment("adelanto", "anticipo-monto", "100");
  // The number is trimmed and upper-cased.
  EXPECT_EQ(inputValue(advance, "anticipo-numero"), "F001-00000007");
  // With cash as payment, the advance leaves the payment amount at the full total.
  EXPECT_EQ(inputValue(advance, "monto-0"), "1000.00") << "on cash the payments stay";

  auto issued = post("/ventas/cobro/confirmar", {});
  ASSERT_TRUE(has(issued, "Venta Exitosa")) << issued.body;
  EXPECT_TRUE(has(issued, "F001-00000001"));
  auto request = lastIssueRequest();
  // Detraction travels as flags and numbers: code 027, 4 %, 40.
  EXPECT_EQ(request["tiene_detraccion"], 1);
  EXPECT_EQ(request["cod_detraccion"], "027");
  EXPECT_EQ(request["tasa_detraccion"], 4);
  EXPECT_EQ(request["monto_detraccion"], 40);
  EXPECT_EQ(request["tiene_retencion"], 0);
  EXPECT_EQ(request["es_anticipo"], 1);
  EXPECT_EQ(request["tipo_anticipo"], "04");
  EXPECT_EQ(request["nro_anticipo"], "F001-00000007");
  // The advance amount is sent as a string with two decimals.
  EXPECT_EQ(request["monto_anticipo"], "100.00");
  EXPECT_EQ(request["tiene_percepcion"], 0);

  // The next sale is for the walk-in customer again: a boleta, not a factura.
  EXPECT_TRUE(has(get("/ventas/carrito"), "B001-"));
  // The SUNAT choices stay for the next sale; retention at the special rate switches detraction off.
  scanAtNormalPrice("P0002");  // 4.20
  get("/ventas/cobro");
  // The extras are still set for the next sale; turning retention on again switches detraction
  // off.
  editPayment("retencion", "retencion", "1");
  auto special = editPayment("retencion-tasa", "retencion-tasa", "6");
  // 4.20 × 6 % = 0.252 → 0.25.
  EXPECT_EQ(textOf(special, "payment-retention-amount"), "Monto Retención: PEN 0.25");
  auto second = post("/ventas/cobro/confirmar", {});
  ASSERT_TRUE(has(second, "Venta Exitosa")) << textOf(second, "payment-error") << notices(second);
  request = lastIssueRequest();
  EXPECT_EQ(request["tiene_retencion"], 1);
  EXPECT_EQ(request["tasa_retencion"], 6);
  EXPECT_EQ(request["tiene_detraccion"], 0);
  // With detraction off, its amount is sent as 0.
  EXPECT_EQ(request["monto_detraccion"], 0);
}

TEST_F(PosScreen, DetractionOfADollarSaleNeedsTheExchangeRate) {
  saleOf("9.50");
  // 9.50 / 3.719 = 2.55 in dollars.
  post("/ventas/moneda", {{"moneda", "USD"}});  // today's 3.719: USD 2.55
  get("/ventas/cobro");
  auto rated = editPayment("detraccion", "detraccion", "1");
  // 2.55 × 12 % = 0.306 → 0.31 in dollars.
  EXPECT_EQ(textOf(rated, "payment-detraction-spot"), "Monto SPOT (12%): USD 0.31");
  // The legal amount in soles uses the sale's rate: 0.306 × 3.719 ≈ 1.14.
  EXPECT_EQ(textOf(rated, "payment-detraction-law"), "⚖️ Detracción por Ley SUNAT: S/ 1.14 (T.C.: 3.719)");

  // A rate of 1 is taken by the rate field, but the dialog then warns about the detraction.
  post("/ventas/tipo-cambio", {{"tc", "1"}});
  auto warned = get("/ventas/cobro");
  EXPECT_FALSE(textOf(warned, "payment-detraction-warning").empty()) << warned.body;
  auto refused = post("/ventas/cobro/confirmar", {});
  // Confirming a dollar detraction needs a rate above 1.00; the sale is refused and kept.
  EXPECT_EQ(textOf(refused, "payment-error"),
            "Se requiere un tipo de cambio válido (&gt; 1.00) para convertir la detracción de USD a Soles (PEN).");
  EXPECT_NE(notices(refused).find("Tipo de cambio requerido para detracción en USD"), std::string::npos);
  EXPECT_FALSE(has(refused, "Venta Exitosa"));
}

// A geocoder of our own on loopback stands in for the public one.
struct DeliveryPos : PosScreen {
  // A loopback HTTP server answering the geocoder's "/search".
  httplib::Server places;
  std::thread serving;
  void SetUp() override {
    // One request per connection.
    places.set_keep_alive_max_count(1);
    places.Get("/search", [](const httplib::Request& req, httplib::Response& res) {
      json body = json::array();
      // Only this exact query gets a place; any other query gets an empty array.
      if (req.get_param_value("q") == "Jirón Lima 123, Tarapoto, San Martin, Peru")
        body.push_back({{"lat", "-6.4875"},
                        {"lon", "-76.3601"},
                        {"display_name", "Jirón Lima, Tarapoto, San Martín, Perú"},
                        {"address", {{"road", "Jirón Lima"}, {"house_number", "140"}}}});
      res.set_content(body.dump(), "application/json");
    });
    // Binding to any free port on loopback before listening, so the port can be put in the
    // engine's options.
    int port = places.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // The server runs on its own thread; stop() in TearDown ends listen_after_bind, after which
    // the thread is joined.
    serving = std::thread([this] { places.listen_after_bind(); });
    // The geocoder's address is set before the base SetUp runs.
    engineOptions.geocodingUrl = "http://127.0.0.1:" + std::to_string(port) + "/search";
    PosScreen::SetUp();
  }
  void TearDown() override {
    // Stopping twice is harmless here; the delivery test stops the server itself to simulate an
    // outage.
    places.stop();
    if (serving.joinable()) serving.join();
    PosScreen::TearDown();
  }
};

TEST_F(DeliveryPos, AddressAndCoordinatesGoWithTheSale) {
  saleOf("9.50");
  // The chosen customer carries a stored address, which the delivery panel takes as its starting
  // address.
  post("/clientes/selector/ventas/elegir", {{"tipo_eleccion", "registrado"},
                                            {"id", "2"},
                                            {"name", "María Elena Quispe Huamán"},
                                            {"numdoc", "45781236"},
                                            {"iddoc", "1"},
                                            {"address", "Jr. Los Pinos 456, Morales"}});
  get("/ventas/cobro");
  // Turning delivery on opens the address panel, filled with the customer's address.
  auto panel = editPayment("despacho", "despacho", "1");
  EXPECT_TRUE(has(panel, "🚚 Dirección y Coordenadas de Despacho"));
  EXPECT_EQ(inputValue(panel, "despacho-direccion"), "Jr. Los Pinos 456, Morales");

  // A one-letter search lists no places.
  EXPECT_TRUE(get("/ventas/cobro/direcciones?despacho-buscar=J").body.find("payment-place") == std::string::npos);
  // "Jr. Lima N° 123" must reach the stub as the only query it answers, or no place would be
  // listed.
  auto found = get("/ventas/cobro/direcciones?despacho-buscar=" + http::urlEncode("Jr. Lima N° 123"));
  ASSERT_TRUE(has(found, "id=\"payment-place-0\"")) << found.body;
  // The place's label is built from its road and house number ("Jirón Lima" + "140"), not from the
  // text searched.
  EXPECT_TRUE(has(found, "Jirón Lima 140"));
  std::smatch m;
  // The listed place carries its fields as HTML-escaped JSON in hx-vals, as the price buttons do.
  ASSERT_TRUE(std::regex_search(found.body, m, std::regex("hx-vals=\"([^\"]*)\"")));
  Fields chosen;
  auto vals = json::parse(unescape(m[1].str()));
  // Posting those fields is what clicking the place does.
  for (const auto& [k, v] : vals.items()) chosen.emplace_back(k, v.get<std::string>());
  auto placed = post("/ventas/cobro/editar", chosen);
  EXPECT_EQ(inputValue(placed, "despacho-direccion"), "Jirón Lima 140");
  // The coordinates are kept with six decimals: "-6.4875" becomes "-6.487500".
  EXPECT_EQ(inputValue(placed, "despacho-lat"), "-6.487500");
  EXPECT_EQ(inputValue(placed, "despacho-lon"), "-76.360100");
  // A latitude that is not a number is refused and the last one kept.
  auto wrong = editPayment("despacho-lat", "despacho-lat", "norte");
  EXPECT_NE(notices(wrong).find("Latitud no válida"), std::string::npos);
  EXPECT_EQ(inputValue(wrong, "despacho-lat"), "-6.487500");
  editPayment("despacho-referencia", "despacho-referencia", "Portón verde, frente al parque");

  auto issued = post("/ventas/cobro/confirmar", {});
  ASSERT_TRUE(has(issued, "Venta Exitosa")) << textOf(issued, "payment-error") << notices(issued);
  auto request = lastIssueRequest();
  // The delivery travels as a flag with address, reference and coordinates as strings.
  EXPECT_EQ(request["necesita_despacho"], 1);
  EXPECT_EQ(request["direccion_despacho"], "Jirón Lima 140");
  EXPECT_EQ(request["referencia_despacho"], "Portón verde, frente al parque");
  EXPECT_EQ(request["latitud_despacho"], "-6.487500");
  EXPECT_EQ(request["longitud_despacho"], "-76.360100");
  // The next sale starts without delivery.
  scanAtNormalPrice("P0002");
  // Delivery resets for the next sale.
  EXPECT_FALSE(isChecked(get("/ventas/cobro"), "payment-delivery-on"));

  // Without the geocoder the cashier is told so and types the address.
  places.stop();
  editPayment("despacho", "despacho", "1");
  auto down = get("/ventas/cobro/direcciones?despacho-buscar=" + http::urlEncode("Av. Grau"));
  // A failed search tells the cashier to type the address by hand.
  EXPECT_EQ(textOf(down, "payment-places-message"),
            "No se pudo consultar el buscador de direcciones. Verifique su conexión o escriba la dirección a mano.");
}

// The desktop without network: the last synchronisation's copy.
struct OfflinePos : PosScreen {
  void SetUp() override {
    // The desktop mode must be set before the base SetUp.
    engineOptions.mode = AppMode::Desktop;
    PosScreen::SetUp();
    // Seeds the local copy: two products (one a service, tipo 'S'), their categories, the two
    // series, a stored last boleta number of 12, a cached B001 document numbered 15, and the
    // company.
    openLocalStore(
        {"INSERT INTO products_cache(pid, product_name, product_code, barcode, marca, product_price, product_currency,"
         " fproduct_price, taxrate, qty, unit, pcat, idtipoafectacion, tipo, unit_code) VALUES"
         " (1, 'Café de altura 250 g', 'C-250', '7750000000017', 'Montaña', 21.5, 'PEN', 14, 18, 4, 'NIU', '1',"
         " '10', 'P', 'NIU'),"
         " (2, 'Delivery', '', '', '', 5, 'PEN', 0, 18, 0, 'ZZ', '2', '10', 'S', 'ZZ')",
         "INSERT INTO categories(id, title, extra) VALUES (1, 'Abarrotes guardados', ''), (2, 'Servicios', '')",
         // Series as the synchronisation stores them: numeric SUNAT codes.
         "INSERT INTO local_series(id, serie, idtipocomprobante) VALUES (1, 'B001', '03'), (2, 'F001', '01')",
         "INSERT INTO offline_settings(key, value) VALUES ('last_corr_B_B001', '12')",
         "INSERT INTO invoices_cache(id, numf, invoicedate, tipocomprobante, serie, correlativo, total)"
         " VALUES (1, 'B001-00000015', '2026-12-13 18:00:00', 'B', 'B001', '00000015', 10)",
         "INSERT INTO company_info(id, cname, ruc) VALUES (1, 'Bodega Don Lucho', '20999123458')"});
  }
};

TEST_F(OfflinePos, SellsFromTheLocalCopy) {
  // The owner signs in while the service is still up.
  signIn("dueno");
  // The network goes: the service cannot be reached any more.
  sandbox->stop();
  // The service hub is told the service is unreachable, matching the stopped sandbox.
  engine->serviceHub().report(false);
  auto page = get("/ventas", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "id=\"pos-offline\""));
  // The next number follows the higher of the stored 12 and the cached 15: 16.
  EXPECT_EQ(textOf(page, "pos-number"), "B001-00000016");  // 12 stored, 15 cached
  EXPECT_EQ(textOf(page, "pos-last-number"), "Último TID: 00000015");
  EXPECT_TRUE(has(page, "Abarrotes guardados"));
  EXPECT_TRUE(has(page, "id=\"pos-card-1\""));
  // No cash session to ask for offline, and the copy holds the company: nothing blocks.
  auto gate = get("/ventas/bloqueo");
  EXPECT_TRUE(gate.body.empty()) << gate.body;
  // The barcode finds the cached product; its price 21.50 is the line total at one unit.
  auto added = scan("7750000000017");
  EXPECT_EQ(lineInput(added, "1", "pos-line-qty"), "1");
  EXPECT_EQ(textOf(added, "pos-total"), "PEN 21.50");
  // tipo=S lists only services.
  auto services = get("/ventas/productos?tipo=S");
  EXPECT_TRUE(has(services, "Delivery"));
  EXPECT_FALSE(has(services, "Café de altura"));

  // Charged offline: the sale goes into the queue with the next number, and the screen moves on.
  get("/ventas/cobro");
  // Confirming offline queues the sale locally instead of issuing it.
  auto kept = post("/ventas/cobro/confirmar", {});
  EXPECT_TRUE(has(kept, "¡Venta registrada localmente! Se sincronizará automáticamente al detectar internet."))
      << kept.body;
  EXPECT_TRUE(has(kept, "B001-00000016"));
  // The success view previews a provisional ticket.
  EXPECT_TRUE(has(kept, "id=\"payment-ticket\"")) << "the provisional ticket's preview";
  // The local sequence moves on to 17.
  EXPECT_EQ(textOf(get("/ventas/carrito"), "pos-number"), "B001-00000017");
  // The queue holds one pending sale.
  auto queued = local->port().select("SELECT serie, correlativo, status, payload FROM offline_invoices", json::array());
  ASSERT_TRUE(queued && queued->size() == 1);
  EXPECT_EQ((*queued)[0]["status"], "PENDIENTE");
  // The queue row stores the number as an integer, while the payload carries the padded string
  // "00000016".
  EXPECT_EQ((*queued)[0]["correlativo"], 16);
  auto payload = json::parse((*queued)[0]["payload"].get<std::string>());
  EXPECT_EQ(payload["isOffline"], true);
  EXPECT_EQ(payload["correlativo"], "00000016");
  EXPECT_EQ(payload["total"], "21.50");
  // The queued payload carries a non-empty idempotency key.
  EXPECT_FALSE(payload.value("idempotency_key", "").empty());
}

TEST_F(PosScreen, AQuoteFromTheSaleScreenMovesNoStockAndStartsOver) {
  // A cashier with no cash session can still make a quote.
  signIn("cajero");  // with the cash session closed: a quote takes no money
  // Stock of pid 1 in warehouse 1 and the count of documents, compared after the quote.
  auto stock = "SELECT qty FROM product_stock WHERE pid = 1 AND warehouse_id = 1";
  const auto stockBefore = sandboxRows(stock);
  const auto invoicesBefore = sandboxRows("SELECT COUNT(*) FROM invoices");

  // "?type=Q" opens the screen as a quote: no document types, number, series notice or date, and
  // the charge button makes a quote.
  auto page = get("/ventas?type=Q", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "id=\"pos-quote\"")) << page.body;
  EXPECT_FALSE(has(page, "id=\"pos-type-B\""));
  EXPECT_FALSE(has(page, "id=\"pos-number\""));
  EXPECT_FALSE(has(page, "id=\"pos-no-series\""));
  EXPECT_FALSE(has(page, "id=\"pos-date\""));
  EXPECT_EQ(textOf(page, "pos-charge"), "Generar Proforma");
  // A quote needs no cash session, so the gate is empty.
  EXPECT_TRUE(get("/ventas/bloqueo").body.empty()) << "no cash gate for a quote";

  scanAtNormalPrice("P0001");  // 9.50
  // Two units at 9.50 make 19.00.
  post("/ventas/carrito/cantidad", {{"pid", "1"}, {"cantidad", "2"}});
  auto chosen = post("/clientes/selector/ventas/elegir", {{"tipo_eleccion", "registrado"},
                                                          {"id", "2"},
                                                          {"name", "María Elena Quispe Huamán"},
                                                          {"numdoc", "45781236"},
                                                          {"iddoc", "1"}});
  // Choosing a customer keeps the screen in quote mode.
  EXPECT_TRUE(has(chosen, "id=\"pos-quote\"")) << "choosing a customer keeps the quote";
  post("/ventas/notas", {{"notas", "Válida 7 días"}});

  // Making the quote answers in the modal with the quote's number.
  auto made = post("/ventas/proforma", {});
  EXPECT_EQ(made.header("HX-Retarget"), "#qm-modal") << made.body << notices(made);
  EXPECT_TRUE(has(made, "Proforma generada con éxito"));
  EXPECT_EQ(textOf(made, "payment-success-number"), "PF-1");
  // "Descargar" fetches the quote's ticket, saved under the name the answer gives (below).
  EXPECT_TRUE(has(made, "data-download=\"/ventas/proforma/ticket?id="));
  EXPECT_FALSE(has(made, "/ventas/imprimir")) << "a quote is not printed by itself";
  std::smatch id;
  ASSERT_TRUE(std::regex_search(made.body, id, std::regex("/ventas/proforma/ticket\\?id=([0-9]+)")));
  // descargar=1 asks for an attachment, named after the quote's number.
  auto ticket = get("/ventas/proforma/ticket?id=" + id[1].str() + "&numero=1&descargar=1");
  EXPECT_EQ(ticket.header("Content-Type"), "application/pdf");
  EXPECT_EQ(ticket.body.substr(0, 4), "%PDF");
  EXPECT_EQ(ticket.header("Content-Disposition"), "attachment; filename=\"proforma-PF-1.pdf\"");

  // The service keeps the quote and its line; stock and documents are as they were.
  EXPECT_EQ(sandboxRows("SELECT tid, csd, customer_name, subtotal, tax, total, notes FROM quotes"),
            std::vector<std::string>{"1|2|María Elena Quispe Huamán|16.10|2.90|19.00|Válida 7 días"});
  // The unit price without tax is 9.50 / 1.18 = 8.050847, and 2 × 8.050847 ≈ 16.101695.
  EXPECT_EQ(sandboxRows("SELECT pid, product_name, qty, price, subtotal, totaltax FROM quote_items"),
            std::vector<std::string>{"1|Aceite vegetal 1 L - La Cocinera|2.000|8.050847|16.101695|2.898305"});
  // Neither stock nor documents moved.
  EXPECT_EQ(sandboxRows(stock), stockBefore);
  EXPECT_EQ(sandboxRows("SELECT COUNT(*) FROM invoices"), invoicesBefore);

  // The next quote starts empty, for the walk-in customer.
  auto side = get("/ventas/carrito");
  EXPECT_TRUE(has(side, "El carrito está vacío."));
  EXPECT_EQ(textOf(side, "pos-customer-name"), "CLIENTES VARIOS");
  EXPECT_TRUE(has(side, "id=\"pos-quote\""));
  // The other layout keeps the quote; the page's own address decides it for the browser's
  // requests, and opening "/ventas" without it sells again.
  EXPECT_EQ(post("/ventas/modo", {{"modo", "pos"}}).header("HX-Redirect"), "/ventas?type=Q");
  auto fromSale = request("GET", "/ventas/carrito", true);
  // HX-Current-URL gives the page's address; without "type=Q" the same cart request renders a
  // sale.
  fromSale.headers["HX-Current-URL"] = "http://127.0.0.1:8080/ventas";
  EXPECT_TRUE(has(engine->handle(fromSale), "id=\"pos-type-B\""));
  auto fromQuote = request("GET", "/ventas/carrito", true);
  // With "type=Q" in the address the cart renders the quote.
  fromQuote.headers["HX-Current-URL"] = "http://127.0.0.1:8080/ventas?type=Q";
  EXPECT_TRUE(has(engine->handle(fromQuote), "id=\"pos-quote\""));
  // Opening "/ventas" without the type sells again, with the boleta number untouched by the quote.
  auto sale = get("/ventas", false);
  EXPECT_FALSE(has(sale, "id=\"pos-quote\""));
  EXPECT_EQ(textOf(sale, "pos-number"), "B001-00000001");
  EXPECT_EQ(textOf(sale, "pos-charge"), "Cobrar");
}

TEST_F(PosScreen, AQuoteThatCannotBeMadeKeepsTheSale) {
  signIn("cajero");
  get("/ventas?type=Q", false);
  // An empty cart makes no quote.
  EXPECT_NE(notices(post("/ventas/proforma", {})).find("Agrega al menos un producto"), std::string::npos);
  scanAtNormalPrice("P0002");

  // The service fails, then refuses a customer it does not know.
  control("POST", "/_faults", {{"mode", "500"}, {"count", "1"}, {"path", "/quote_create"}});
  auto failed = post("/ventas/proforma", {});
  EXPECT_NE(notices(failed).find("Error al crear proforma"), std::string::npos) << notices(failed);
  // A customer id the service does not know; the service refuses the quote.
  post("/clientes/selector/ventas/elegir",
       {{"tipo_eleccion", "registrado"}, {"id", "999"}, {"name", "Cliente Fantasma"}, {"numdoc", "40000001"}});
  auto refused = post("/ventas/proforma", {});
  EXPECT_NE(notices(refused).find("Error al crear proforma"), std::string::npos) << notices(refused);
  EXPECT_FALSE(has(refused, "Proforma generada con éxito"));

  // Neither attempt stored a quote.
  EXPECT_TRUE(sandboxRows("SELECT id FROM quotes").empty());
  auto side = get("/ventas/carrito");
  // The cart and the chosen customer survive both failures.
  EXPECT_TRUE(has(side, "id=\"pos-line-2\""));
  EXPECT_EQ(textOf(side, "pos-customer-name"), "Cliente Fantasma");
}

// The desktop program's printer, as the host hands it over.
struct RecordingPrinter : HostPrinter {
  // Each PDF sent to the printer, in order.
  std::vector<std::string> printed;
  std::expected<std::vector<HostPrinterEntry>, std::string> listPrinters() override {
    // One printer, named as the settings below expect.
    return std::vector<HostPrinterEntry>{{"TM-T20", true}};
  }
  std::expected<void, std::string> printPdf(std::string_view pdf, const std::optional<std::string>&) override {
    // The PDF's bytes are copied into a string for comparison.
    printed.emplace_back(pdf);
    return {};
  }
};

using qm::testing::havePdfToText;
using qm::testing::pdfText;

struct OfflinePrintingPos : OfflinePos {
  RecordingPrinter printer;
  void SetUp() override {
    OfflinePos::SetUp();
    // The engine uses this printer until the pointer is cleared in TearDown.
    engine->setHostPrinter(&printer);
    // Desktop printing to the recorded printer, stored under the settings key for "1".
    printing::PrinterSettings silent;
    silent.mode = printing::kModeDesktop;
    silent.printerName = "TM-T20";
    store->set("p", printing::printerSettingsKey("1"), printing::serializePrinterSettings(silent));
  }
  void TearDown() override {
    // The engine's pointer to the member printer is cleared before the base TearDown.
    engine->setHostPrinter(nullptr);
    OfflinePos::TearDown();
  }
};

TEST_F(OfflinePrintingPos, TheCustomerLeavesWithAProvisionalTicket) {
  signIn("dueno");
  // Stopping the sandbox and reporting it to the hub puts the screen offline.
  sandbox->stop();
  engine->serviceHub().report(false);
  get("/ventas", false);
  scan("7750000000017");  // 21.50
  get("/ventas/cobro");
  auto kept = post("/ventas/cobro/confirmar", {});
  ASSERT_TRUE(has(kept, "¡Venta registrada localmente! Se sincronizará automáticamente al detectar internet."))
      << kept.body;

  // Preview, "Descargar" and "Imprimir" as for an issued sale, with the ticket drawn here.
  const std::string id = "local-B001-00000016";
  EXPECT_TRUE(has(kept, "src=\"/ventas/ticket?id=" + id + "#")) << kept.body;
  EXPECT_TRUE(has(kept, "data-download=\"/ventas/ticket?descargar=1&amp;id=" + id + "\""));
  EXPECT_TRUE(has(kept, "data-download-error=\"Error al descargar el ticket\""));
  EXPECT_TRUE(has(kept, "id=\"payment-print\""));
  EXPECT_TRUE(has(kept, "data-print-missing=\"No hay ticket disponible para imprimir\""));
  EXPECT_TRUE(has(kept, "data-print-error=\"Error al imprimir: \""));
  EXPECT_FALSE(has(kept, "No hay vista previa disponible"));
  auto ticket = get("/ventas/ticket?id=" + id);
  ASSERT_EQ(ticket.header("Content-Type"), "application/pdf");
  // The body starts with "%PDF-".
  ASSERT_EQ(ticket.body.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(get("/ventas/ticket?descargar=1&id=" + id).header("Content-Disposition"),
            "attachment; filename=\"ticket.pdf\"");
  // The dialog's print sends that same ticket to the desktop's printer.
  post("/ventas/imprimir", {{"id", id}});
  ASSERT_EQ(printer.printed.size(), 1u);
  // The printed bytes equal the previewed ticket's.
  EXPECT_EQ(printer.printed[0], ticket.body);
  // Nothing for a number this window never drew: the preview says so, a download tells it.
  EXPECT_EQ(get("/ventas/ticket?id=local-B001-00000099").status, 404);
  auto missing = get("/ventas/ticket?descargar=1&id=local-B001-00000099");
  EXPECT_TRUE(noticed(missing, "No se pudo obtener el ticket")) << notices(missing);
  EXPECT_FALSE(missing.header("Content-Disposition").has_value());

  // The text checks need pdftotext; without it the test stops here, passing what came before.
  if (!havePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  auto text = pdfText(ticket.body);
  // Each expected text is searched after the previous one, so their order is checked too.
  std::size_t at = 0;
  // The company from the session, the provisional mark above the title, the sale as charged.
  for (const char* expected : {"Bodega Don Lucho", "RUC 20999123458", "COMPROBANTE PROVISIONAL",
                               "PENDIENTE DE ENVÍO A SUNAT", "BOLETA DE VENTA ELECTRÓNICA", "B001-00000016",
                               "Café de altura 250 g", "1 NIU 21.50 21.50", "TOTAL S/ 21.50", "CONTADO"}) {
    auto found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " (in order)\n" << text;
    at = found + 1;
  }
  // No signature summary on a provisional ticket.
  EXPECT_EQ(text.find("Resumen:"), std::string::npos) << "no signature yet";
}

// The shapes the service answers the next number in.
TEST(PosCorrelativo, ReadFromEveryAnswerShape) {
  // Each service answer with the next number and last date it should yield.
  struct Case {
    const char* answer;
    const char* number;
    const char* lastDate;
  };
  // A string or a number is taken as it comes; an object may have "correlativo",
  // "data.correlativo" or "siguiente". The number is padded or cut to 8 digits ("000000009" →
  // "00000009"), and empty, missing or null gives "00000001".
  for (auto c : {Case{R"("00000042")", "00000042", ""}, Case{R"(17)", "00000017", ""},
                 Case{R"({"correlativo":"123","last_date":"2026-12-10"})", "00000123", "2026-12-10"},
                 Case{R"({"data":{"correlativo":5},"last_date":"2026-12-01"})", "00000005", "2026-12-01"},
                 Case{R"({"siguiente":"000000009"})", "00000009", ""}, Case{R"({})", "00000001", ""},
                 Case{R"({"correlativo":""})", "00000001", ""}, Case{R"(null)", "00000001", ""}}) {
    auto got = readCorrelativo(json::parse(c.answer));
    EXPECT_EQ(got.number, c.number) << c.answer;
    EXPECT_EQ(got.lastDate, c.lastDate) << c.answer;
  }
}

// The dialog splits a credit sale into as many instalments as the credit rules allow (60).
TEST_F(PosScreen, CreditTakesAsManyInstalmentsAsTheRulesAllow) {
  // A 480 credit sale.
  saleOf("480");
  get("/ventas/cobro");
  // Condition 2 is credit, which shows the instalment limit, an advance field and a due date.
  auto credit = post("/ventas/cobro/editar", {{"accion", "condicion"}, {"valor", "2"}});
  EXPECT_TRUE(has(credit, "max=\"60\"")) << credit.body;
  EXPECT_TRUE(has(credit, "Anticipo / Adelanto (PEN)"));
  EXPECT_TRUE(has(credit, "Fecha de vencimiento"));
  // 48 instalments give 48 rows; 61 is capped at 60.
  for (auto [typed, rows] : {std::pair{"48", 48}, {"61", 60}}) {
    auto body = editPayment("cuotas", "cuotas", typed).body;
    int count = 0;
    // Counts rows by their "Cuota " cells.
    for (auto at = body.find("<td>Cuota "); at != std::string::npos; at = body.find("<td>Cuota ", at + 1)) ++count;
    EXPECT_EQ(count, rows) << typed;
  }
}

// The issued items carry the product's SUNAT code and the warehouse the catalogue counts it in.
TEST_F(PosScreen, IssuedItemsKeepTheProductsSunatCodeAndWarehouse) {
  // The north branch sells from its own warehouse (2), so the default "1" would be wrong.
  signIn("dueno", "2");
  // The cash session is opened at branch 2.
  ASSERT_EQ(post("/ventas/caja/abrir", {{"cash", "0"}}).header("HX-Redirect"), "/ventas");
  get("/ventas", false);
  // P0010 has 48 units in warehouse 2.
  ASSERT_TRUE(has(scanAtNormalPrice("P0010"), "Leche evaporada"));  // SUNAT 50131700, 48 up north
  get("/ventas/cobro");
  auto issued = post("/ventas/cobro/confirmar", {});
  ASSERT_TRUE(has(issued, "Venta Exitosa")) << textOf(issued, "payment-error") << notices(issued);
  auto item = lastIssueRequest()["items"][0];
  // The item carries the product's SUNAT code and the branch's warehouse as strings.
  EXPECT_EQ(item["codigosunat"], "50131700");
  EXPECT_EQ(item["warehouse"], "2");
  // The sandbox keeps both on the document's line and takes the stock from that warehouse.
  EXPECT_EQ(sandboxRows("SELECT codigosunat, warehouse_id FROM invoice_items ORDER BY id DESC LIMIT 1"),
            std::vector<std::string>{"50131700|2"});
  // One unit left warehouse 2 (48 → 47); warehouse 1 is untouched.
  EXPECT_EQ(sandboxRows("SELECT s.warehouse_id, s.qty FROM product_stock s JOIN products p ON p.pid = s.pid"
                        " WHERE p.product_code = 'P0010' ORDER BY s.warehouse_id"),
            (std::vector<std::string>{"1|96.000", "2|47.000"}));
}

// A listed customer's stored type never makes a DNI a company: the number decides.
TEST_F(PosScreen, AnEightDigitDocumentIsABoletaWhateverItsStoredType) {
  // A sale, then a company as its customer, which makes it a factura.
  saleOf("9.50");
  auto company = post("/clientes/selector/ventas/elegir", {{"tipo_eleccion", "registrado"},
                                                           {"id", "6"},
                                                           {"name", "Distribuidora Los Andes E.I.R.L."},
                                                           {"numdoc", "20999543210"},
                                                           {"iddoc", "6"}});
  ASSERT_EQ(textOf(company, "pos-number"), "F001-00000001");
  struct Path {
    const char* url;
    Fields fields;
  };
  // Two ways of choosing a person: the cart's own customer route and the picker. Each stores type
  // 6 ("6" or "06") with an 8-digit number.
  const Path paths[] = {
      {"/ventas/clientes/elegir",
       {{"id", "2"}, {"name", "María Elena Quispe Huamán"}, {"numdoc", "45781236"}, {"idtipodoc", "6"}}},
      {"/clientes/selector/ventas/elegir",
       {{"tipo_eleccion", "registrado"},
        {"id", "2"},
        {"name", "María Elena Quispe Huamán"},
        {"numdoc", "45781236"},
        {"iddoc", "06"},
        {"idtipodoc", "06"}}},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.url);
    // Each choice starts from a factura, so a boleta number proves the number decided the type.
    post("/ventas/tipo", {{"tipo", "F"}});
    auto person = post(path.url, path.fields);
    EXPECT_EQ(textOf(person, "pos-number"), "B001-00000001");
    // The customer shows as a DNI whatever type was sent.
    EXPECT_EQ(textOf(person, "pos-customer-doc"), "DNI 45781236");
  }
  get("/ventas/cobro");
  auto issued = post("/ventas/cobro/confirmar", {});
  ASSERT_TRUE(has(issued, "Venta Exitosa")) << textOf(issued, "payment-error");
  auto request = lastIssueRequest();
  EXPECT_EQ(request["tipocomp"], "B");
  // The issued request carries type 1, not the stored 6.
  EXPECT_EQ(request["idtipodoc"], "1");
}

// 20123456789 fails the RUC check digit: SUNAT would reject the factura.
TEST_F(PosScreen, AFacturaToAnInvalidRucIsRefusedAndTheSaleKept) {
  // The demo sale is a boleta for the walk-in customer.
  saleOf("9.50");
  // The picker does not take it as a new customer; what was typed stays in its form.
  auto typed = post("/clientes/selector/ventas/elegir",
                    {{"tipo", "6"}, {"numero", "20123456789"}, {"nombre", "Comercial Inventada S.A.C."}});
  // The picker refuses the RUC and keeps the typed form, without switching the cart's panel.
  EXPECT_TRUE(has(typed, "El RUC no es válido: revisa el número.")) << typed.body;
  EXPECT_FALSE(typed.header("HX-Retarget").has_value());
  // The walk-in customer stays.
  EXPECT_EQ(textOf(get("/ventas/carrito"), "pos-customer-name"), "CLIENTES VARIOS");

  // A stored customer with that RUC: the dialog refuses before anything is sent.
  auto invoices = sandboxRows("SELECT COUNT(*) FROM invoices");
  // The cart's own route takes the stored customer with the same RUC; the check happens when
  // charging.
  post("/ventas/clientes/elegir",
       {{"id", "6"}, {"name", "Comercial Inventada S.A.C."}, {"numdoc", "20123456789"}, {"idtipodoc", "6"}});
  get("/ventas/cobro");
  auto refused = post("/ventas/cobro/confirmar", {});
  // The dialog refuses before sending, so no document is stored.
  EXPECT_EQ(textOf(refused, "payment-error"),
            "El RUC 20123456789 del cliente no es válido. Corrige el documento del cliente para emitir la factura.");
  EXPECT_NE(notices(refused).find("RUC del cliente no válido"), std::string::npos);
  EXPECT_FALSE(has(refused, "Venta Exitosa"));
  EXPECT_EQ(sandboxRows("SELECT COUNT(*) FROM invoices"), invoices);
  auto side = get("/ventas/carrito");
  EXPECT_EQ(lineInput(side, "1", "pos-line-qty"), "1");
  // The sale stays a factura with its number unused.
  EXPECT_EQ(textOf(side, "pos-number"), "F001-00000001");
}

// Codes 11 to 17 are taxed in the totals while their items travel with rate 0 and tax 0; the
// service takes such a sale.
TEST_F(PosScreen, AWithdrawalCodedLineIsIssued) {
  // P0002 is coded 13 with no product tax in the sandbox's catalogue.
  sandboxDb().exec("UPDATE products SET idtipoafectacion = '13', product_tax = '0' WHERE product_code = 'P0002'");
  saleOf("9.50");
  // The totals still take IGV out of the 4.20 at the company's 18 %.
  scanAtNormalPrice("P0002");  // 4.20 with IGV, at the company's 18 %
  auto dialog = get("/ventas/cobro");
  EXPECT_EQ(textOf(dialog, "payment-total"), "PEN 13.70");
  auto issued = post("/ventas/cobro/confirmar", {});
  ASSERT_TRUE(has(issued, "Venta Exitosa")) << textOf(issued, "payment-error");
  auto request = lastIssueRequest();
  // 9.50 / 1.18 = 8.05 and 4.20 / 1.18 = 3.56, both taxed in the totals.
  EXPECT_EQ(request["opgravadas"], "11.61");  // 8.05 + 3.56
  auto item = request["items"][1];
  EXPECT_EQ(item["idtipoafectacion"], "13");
  // On the item, the code 13 line travels with rate 0.00 and tax 0.00.
  EXPECT_EQ(item["taxrate"], "0.00");
  EXPECT_EQ(item["totaltax"], "0.00");
  // The service keeps the full tax: 1.45 from the oil plus 0.64 from the code 13 line.
  EXPECT_EQ(sandboxRows("SELECT total, tax FROM invoices ORDER BY id DESC LIMIT 1"),
            std::vector<std::string>{"13.70|2.09"});  // 1.45 + the 0.64 the totals give the code 13 line
}

// Letters or a negative number in a line's field: the cashier is told why, and the line (and
// the sale) stays as it was, in both layouts.
TEST_F(PosScreen, ATypedFieldThatIsNotANumberIsRefusedAndTheLineKept) {
  signIn("dueno");
  // One editable field per line: its route, its form name, the input's class and the refusal
  // notice.
  struct Field {
    const char* path;
    const char* name;
    const char* input;  // the line's field
    std::string_view refusal;
  };
  // The refusals are the screen's own message constants.
  const Field fields[] = {{"/ventas/carrito/cantidad", "cantidad", "pos-line-qty", kBadQuantity},
                          {"/ventas/carrito/precio", "precio", "pos-line-price", kBadPrice},
                          {"/ventas/carrito/descuento", "descuento", "pos-line-discount", kBadDiscount}};
  // The same checks run in both layouts, each starting from an empty cart.
  for (const auto* mode : {"pos", "form"}) {
    post("/ventas/modo", {{"modo", mode}});
    post("/ventas/carrito/vaciar", {});
    scanAtNormalPrice("P0001");
    post("/ventas/carrito/cantidad", {{"pid", "1"}, {"cantidad", "2"}});
    post("/ventas/carrito/precio", {{"pid", "1"}, {"precio", "8"}});
    auto good = post("/ventas/carrito/descuento", {{"pid", "1"}, {"descuento", "0.50"}});
    // 2 × 8.00 − 0.50 = 15.50.
    ASSERT_EQ(textOf(good, "pos-total"), "PEN 15.50") << mode;
    for (const auto& f : fields) {
      // The field's value before the bad inputs, expected back unchanged.
      auto kept = lineInput(good, "1", f.input);
      // Letters and a negative value are each refused.
      for (const auto* bad : {"abc", "-2"}) {
        auto label = std::string(mode) + " " + f.name + " " + bad;
        auto res = post(f.path, {{"pid", "1"}, {f.name, bad}});
        EXPECT_NE(notices(res).find(f.refusal), std::string::npos) << label << notices(res);
        // The line keeps its value and the total stays 15.50.
        EXPECT_EQ(lineInput(res, "1", f.input), kept) << label;
        EXPECT_EQ(textOf(res, "pos-total"), "PEN 15.50") << label;
      }
    }
    auto side = get("/ventas/carrito");
    // Read again, the cart still has the last good values.
    EXPECT_EQ(lineInput(side, "1", "pos-line-qty"), "2") << mode;
    EXPECT_EQ(textOf(side, "pos-total"), "PEN 15.50") << mode;
  }
}

// A 10 % global discount is printed once: inside the lines' amounts, which add up to the total,
// with no discount row taking it off again.
TEST_F(PosScreen, TheTicketTakesAGlobalDiscountOnce) {
  saleOf("9.50");
  // 9.50 + 4.20 = 13.70; 10 % off is 1.37.
  scanAtNormalPrice("P0002");  // 4.20: 13.70, less 1.37
  post("/ventas/descuento-global", {{"tipo_descuento", "percent"}, {"descuento_global", "10"}});
  // 13.70 − 1.37 = 12.33.
  EXPECT_EQ(textOf(get("/ventas/cobro"), "payment-total"), "PEN 12.33");
  auto issued = post("/ventas/cobro/confirmar", {});
  ASSERT_TRUE(has(issued, "Venta Exitosa")) << textOf(issued, "payment-error") << notices(issued);
  std::smatch id;
  ASSERT_TRUE(std::regex_search(issued.body, id, std::regex("/ventas/ticket\\?id=([0-9]+)")));
  auto ticket = get("/ventas/ticket?id=" + id[1].str());
  ASSERT_EQ(ticket.header("Content-Type"), "application/pdf");
  if (!havePdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  auto text = pdfText(ticket.body);
  // Item rows lie between the header "IMPORTE" and the taxed base.
  auto from = text.find("IMPORTE"), to = text.find("OP. GRAVADA");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << text;
  // "quantity unit unit-price amount", one per line.
  auto items = text.substr(from, to - from);
  // A row ends with the unit price and the amount, each with two decimals; the amount is captured
  // second.
  std::regex row(R"(\b[0-9.]+ [A-Z]+ ([0-9]+\.[0-9]{2}) ([0-9]+\.[0-9]{2})\b)");
  Decimal sum;
  int lines = 0;
  // Adds each row's amount.
  for (auto it = std::sregex_iterator(items.begin(), items.end(), row); it != std::sregex_iterator(); ++it, ++lines)
    sum += *Decimal::parse((*it)[2].str());
  EXPECT_EQ(lines, 2) << items;
  // The amounts already include the discount and add up to the total.
  EXPECT_EQ(sum.toString(2), "12.33") << items;
  EXPECT_NE(text.find("TOTAL S/ 12.33"), std::string::npos) << text;
  // No discount row takes it off a second time.
  EXPECT_EQ(text.find("DESCUENTO"), std::string::npos) << text;
}

}  // namespace
}  // namespace qm::sales
