// "Nueva Venta" through the engine, against the sandbox service.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <regex>

#include "client/core/session/session_routes.hpp"
#include "client/core/shell/shell.hpp"
#include "client/core/store/local_store.hpp"
#include "client/core/store/test_file_port.hpp"
#include "client/sales/pos/pos_ops.hpp"
#include "client/sales/sales_routes.hpp"
#include "sandbox/sandbox.hpp"

namespace qm::sales {

namespace {

using nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

struct PosScreen : ::testing::Test {
  AppMode mode = AppMode::WebServer;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qm-pos-" + std::to_string(::getpid()));
  std::unique_ptr<sandbox::Sandbox> sandbox;
  std::unique_ptr<SettingsStore> store = SettingsStore::open(":memory:").value();
  std::unique_ptr<Engine> engine;

  void SetUp() override {
    std::filesystem::remove_all(dir);
    sandbox::SandboxOptions so;
    so.dataDir = dir;
    so.apiKey = service::kDefaultApiKey;
    so.faults = true;  // the tests' hooks: injected faults and request counts
    sandbox = sandbox::Sandbox::start(so).value();
    EngineOptions o;
    o.mode = mode;
    o.service = service::ServiceConfig{sandbox->apiRoot(), service::kDefaultApiKey, false};
    o.weatherGeocodingUrl = "http://127.0.0.1:9/search";
    o.weatherForecastUrl = "http://127.0.0.1:9/forecast";
    engine = std::make_unique<Engine>(o, AssetSet::embedded(),
                                      Renderer::create(AssetSet::embedded().templates()).value(), *store);
    session::registerSessionRoutes(*engine);
    registerSalesScreens(*engine);
    shell::registerShellRoutes(*engine);
  }
  void TearDown() override {
    if (sandbox) sandbox->stop();
    std::filesystem::remove_all(dir);
  }

  void signIn(const std::string& user, const std::string& branch = "1") {
    get("/login", false);
    post("/login", {{"username", user}, {"password", "demo1234"}}, false);
    post("/select-workspace", {{"empresa_id", "1"}, {"loc_id", branch}}, false);
  }
  http::Request request(std::string method, std::string path, bool htmx, bool windowed = true) {
    http::Request r;
    r.method = std::move(method);
    if (auto q = path.find('?'); q != std::string::npos) {
      r.query = http::parseQuery(path.substr(q + 1));
      path.resize(q);
    }
    r.path = std::move(path);
    r.profileId = "p";
    if (windowed) r.headers["X-QM-Window"] = "tab-1";  // the cart is kept per window
    if (htmx) r.headers["HX-Request"] = "true";
    return r;
  }
  http::Response get(std::string path, bool htmx = true) {
    return engine->handle(request("GET", std::move(path), htmx));
  }
  http::Response post(std::string path, const Fields& fields, bool htmx = true) {
    auto r = request("POST", std::move(path), htmx);
    r.headers["Content-Type"] = "application/x-www-form-urlencoded";
    for (const auto& [k, v] : fields) r.body += http::urlEncode(k) + "=" + http::urlEncode(v) + "&";
    r.body += "_csrf=" + store->get("p", "qm_csrf").value_or("");
    return engine->handle(r);
  }
  // The sandbox's test hooks ("/_faults", "/_stats").
  json control(const std::string& method, const std::string& path, const httplib::Params& fields = {}) {
    httplib::Client c("127.0.0.1", sandbox->port());
    httplib::Headers h{{"X-API-KEY", service::kDefaultApiKey}};
    std::string url = std::string(sandbox::kRootPath) + "/rest" + path;
    auto r = method == "GET" ? c.Get(url, h) : method == "DELETE" ? c.Delete(url, h) : c.Post(url, h, fields);
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  http::Response scan(const std::string& code) { return post("/ventas/escanear", {{"q", code}}); }
  // Presses the price dialog's button number `choice` (0: the normal price), as the cashier does.
  http::Response pickPrice(const http::Response& chooser, size_t choice = 0) {
    std::regex re("class=\"btn btn-secondary price-choice\"[^>]*hx-vals=\"([^\"]*)\"");
    std::vector<std::string> vals;
    for (auto it = std::sregex_iterator(chooser.body.begin(), chooser.body.end(), re); it != std::sregex_iterator();
         ++it) {
      auto text = (*it)[1].str();
      for (size_t at; (at = text.find("&quot;")) != std::string::npos;) text.replace(at, 6, "\"");
      for (size_t at; (at = text.find("&amp;")) != std::string::npos;) text.replace(at, 5, "&");
      vals.push_back(text);
    }
    if (choice >= vals.size()) return http::Response::html("<no price dialog>");
    Fields fields;
    auto chosen = json::parse(vals[choice]);
    for (auto it = chosen.begin(); it != chosen.end(); ++it)
      fields.emplace_back(it.key(), it.value().get<std::string>());
    return post("/ventas/carrito/agregar", fields);
  }
  // A scan that opens the price dialog (the demo products have a minimum price) and takes the
  // normal price.
  http::Response scanAtNormalPrice(const std::string& code) {
    auto res = scan(code);
    return has(res, "Seleccionar precio") ? pickPrice(res) : res;
  }

  static bool has(const http::Response& res, std::string_view text) { return res.body.find(text) != std::string::npos; }
  static std::string notices(const http::Response& res) {
    auto t = json::parse(res.header("HX-Trigger").value_or(""), nullptr, false);
    return t.is_object() && t.contains("qm:notice") ? t["qm:notice"].dump(-1, ' ', false) : "";
  }
  static std::string textOf(const http::Response& res, const std::string& id) {
    std::smatch m;
    std::regex re("id=\"" + id + "\"[^>]*>([^<]*)<");
    return std::regex_search(res.body, m, re) ? m[1].str() : "";
  }
  // The value of the input `cssClass` inside the cart line of product `pid`.
  static std::string lineInput(const http::Response& res, const std::string& pid, const std::string& cssClass) {
    auto at = res.body.find("id=\"pos-line-" + pid + "\"");
    if (at == std::string::npos) return "<no line>";
    std::smatch m;
    std::string rest = res.body.substr(at);
    std::regex re(cssClass + "\"[^>]*value=\"([^\"]*)\"");
    return std::regex_search(rest, m, re) ? m[1].str() : "";
  }
};

TEST_F(PosScreen, ScannedSaleWithCustomerAndDiscount) {
  signIn("dueno");
  auto page = get("/ventas", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "Nueva Venta"));
  EXPECT_EQ(textOf(page, "pos-number"), "B001-00000001");
  EXPECT_EQ(textOf(page, "pos-customer-name"), "CLIENTES VARIOS");
  EXPECT_TRUE(has(page, "id=\"pos-type-F\""));
  EXPECT_TRUE(has(page, "id=\"pos-card-1\""));
  EXPECT_TRUE(has(page, "id=\"pos-charge\" disabled"));

  // Two products by their code, as a scanner types them and presses Enter.
  auto chooser = scan("P0001");
  EXPECT_EQ(chooser.header("HX-Retarget"), "#qm-modal");
  EXPECT_TRUE(has(chooser, "Seleccionar precio"));
  EXPECT_TRUE(has(chooser, "-5.3%"));  // 9.00 against 9.50
  auto first = pickPrice(chooser);
  EXPECT_TRUE(has(first, "Aceite vegetal 1 L - La Cocinera"));
  EXPECT_NE(first.header("HX-Trigger").value_or("").find("qm:close-dialog"), std::string::npos);
  EXPECT_NE(first.header("HX-Trigger").value_or("").find("qm:pos-added"), std::string::npos);
  auto second = scanAtNormalPrice("p0002");
  EXPECT_EQ(lineInput(second, "2", "pos-line-qty"), "1");
  EXPECT_EQ(textOf(second, "pos-count"), "2");
  EXPECT_EQ(textOf(second, "pos-total"), "PEN 13.70");
  // Nothing matches: nothing changes and the text stays.
  auto none = scan("ZZZ-NO-EXISTE");
  EXPECT_TRUE(none.body.empty());
  EXPECT_EQ(none.header("HX-Trigger").value_or("").find("qm:pos-added"), std::string::npos);

  // The card now says it is in the cart.
  auto cards = get("/ventas/productos?q=Aceite");
  EXPECT_TRUE(has(cards, "✓ CARGADO"));

  auto typed = post("/ventas/carrito/cantidad", {{"pid", "2"}, {"cantidad", "3"}});
  EXPECT_EQ(lineInput(typed, "2", "pos-line-qty"), "3");
  auto plus = post("/ventas/carrito/cantidad", {{"pid", "1"}, {"delta", "1"}});
  auto minus = post("/ventas/carrito/cantidad", {{"pid", "1"}, {"delta", "-1"}});
  EXPECT_EQ(lineInput(minus, "1", "pos-line-qty"), "1");
  EXPECT_EQ(textOf(minus, "pos-total"), "PEN 22.10");  // 9.50 + 3 × 4.20
  EXPECT_EQ(textOf(minus, "pos-op-gravada"), "PEN 18.73");
  EXPECT_EQ(textOf(minus, "pos-igv"), "PEN 3.37");

  // A company: factura, and boleta is refused while it is the customer.
  auto chosen = post("/clientes/selector/ventas/elegir", {{"tipo_eleccion", "registrado"},
                                                          {"id", "6"},
                                                          {"name", "Distribuidora Los Andes E.I.R.L."},
                                                          {"numdoc", "20999543210"},
                                                          {"iddoc", "6"},
                                                          {"es_agente_retencion", "0"}});
  EXPECT_EQ(chosen.header("HX-Retarget"), "#pos-side");
  EXPECT_EQ(textOf(chosen, "pos-customer-doc"), "RUC 20999543210");
  EXPECT_EQ(textOf(chosen, "pos-number"), "F001-00000001");
  EXPECT_TRUE(has(chosen, "id=\"pos-type-F\" aria-pressed=\"true\""));
  auto boleta = post("/ventas/tipo", {{"tipo", "B"}});
  EXPECT_NE(notices(boleta).find("El cliente actual tiene RUC (11 dígitos). No se puede emitir Boleta a un RUC."),
            std::string::npos);
  EXPECT_EQ(textOf(boleta, "pos-number"), "F001-00000001");

  // 10 % of 22.10, spread over the lines.
  auto discounted = post("/ventas/descuento-global", {{"tipo_descuento", "percent"}, {"descuento_global", "10"}});
  EXPECT_EQ(textOf(discounted, "pos-discount-applied"), "PEN -2.21");
  EXPECT_EQ(textOf(discounted, "pos-total"), "PEN 19.89");
  EXPECT_EQ(textOf(discounted, "pos-op-gravada"), "PEN 16.86");
  EXPECT_EQ(textOf(discounted, "pos-igv"), "PEN 3.03");
  EXPECT_FALSE(has(discounted, "Descuentos por ítem"));

  // A line discount shows apart; the whole page, read again, keeps the sale.
  auto lineOff = post("/ventas/carrito/descuento", {{"pid", "1"}, {"descuento", "0.50"}});
  EXPECT_EQ(textOf(lineOff, "pos-item-discounts"), "PEN -0.50");
  auto again = get("/ventas", false);
  EXPECT_EQ(textOf(again, "pos-customer-name"), "Distribuidora Los Andes E.I.R.L.");
  EXPECT_EQ(textOf(again, "pos-discount-applied"), "PEN -2.16");

  auto emptied = post("/ventas/carrito/vaciar", {});
  EXPECT_TRUE(has(emptied, "El carrito está vacío."));
  EXPECT_EQ(textOf(emptied, "pos-total"), "PEN 0.00");
}

TEST_F(PosScreen, APageLoadedByTheBrowserAsksForItsWindowsCart) {
  signIn("dueno");
  ASSERT_TRUE(has(scanAtNormalPrice("P0001"), "id=\"pos-line-1\""));
  // A plain navigation does not carry the window id: the cart is not guessed, it is asked for.
  auto page = engine->handle(request("GET", "/ventas", false, false));
  EXPECT_FALSE(has(page, "id=\"pos-line-1\""));
  EXPECT_TRUE(has(page, "hx-get=\"/ventas/carrito\" hx-trigger=\"load\""));
  auto side = get("/ventas/carrito");
  EXPECT_TRUE(has(side, "id=\"pos-line-1\""));
  EXPECT_NE(side.header("HX-Trigger").value_or("").find("qm:pos-cart-changed"), std::string::npos);
  // Another window of the same browser has its own sale.
  auto other = request("GET", "/ventas/carrito", true, false);
  other.headers["X-QM-Window"] = "tab-2";
  EXPECT_TRUE(has(engine->handle(other), "El carrito está vacío."));
}

TEST_F(PosScreen, StockRefusals) {
  signIn("dueno", "2");
  // Sin stock at this branch.
  auto out = scan("P0005");
  EXPECT_NE(
      notices(out).find(R"(No hay stock de \"Plátano de seda (unidad)\" en la sede actual. Consulta las otras sedes.)"),
      std::string::npos)
      << notices(out);
  EXPECT_TRUE(has(out, "El carrito está vacío."));
  EXPECT_TRUE(has(get("/ventas/productos?q=P0005"), "AGOTADO"));

  // Two in stock: the third press is refused, and so is typing past it.
  ASSERT_TRUE(has(scanAtNormalPrice("P0007"), "Cuaderno"));
  scan("P0007");
  auto third = scan("P0007");
  EXPECT_NE(
      notices(third).find(R"(Stock insuficiente para \"Cuaderno cuadriculado A4 100 hojas\". Máximo disponible: 2)"),
      std::string::npos)
      << notices(third);
  EXPECT_EQ(lineInput(third, "7", "pos-line-qty"), "2");
  auto typed = post("/ventas/carrito/cantidad", {{"pid", "7"}, {"cantidad", "5"}});
  EXPECT_NE(notices(typed).find("Stock insuficiente (2 disponible)"), std::string::npos);
  // Leaving the field empty removes the line.
  auto removed = post("/ventas/carrito/cantidad", {{"pid", "7"}, {"cantidad", ""}});
  EXPECT_TRUE(has(removed, "El carrito está vacío."));
}

TEST_F(PosScreen, CashSessionGateOpensTheSale) {
  signIn("cajero");
  // A fresh cashier: series and certificate exist, the cash session is closed.
  auto gate = get("/ventas/bloqueo");
  EXPECT_TRUE(has(gate, "Apertura de Caja")) << gate.body;
  EXPECT_TRUE(has(gate, "Efectivo (PEN)"));
  auto bad = post("/ventas/caja/abrir", {{"cash", "abc"}});
  EXPECT_NE(notices(bad).find("Ingresa montos válidos"), std::string::npos);
  auto opened = post("/ventas/caja/abrir", {{"cash", "150.50"}, {"card", ""}});
  EXPECT_EQ(opened.header("HX-Redirect"), "/ventas") << opened.body << notices(opened);
  EXPECT_TRUE(get("/ventas/bloqueo").body.empty());
}

TEST_F(PosScreen, CurrencyRateDateAndLayout) {
  signIn("dueno");
  get("/ventas", false);
  ASSERT_TRUE(has(scanAtNormalPrice("P0001"), "id=\"pos-line-1\""));  // 9.50 soles
  post("/ventas/descuento-global", {{"tipo_descuento", "amount"}, {"descuento_global", "3.719"}});

  // No euro rate in the service: nothing changes.
  auto euro = post("/ventas/moneda", {{"moneda", "EUR"}});
  EXPECT_NE(notices(euro).find("No hay tipo de cambio para convertir PEN a EUR"), std::string::npos) << notices(euro);
  EXPECT_EQ(lineInput(euro, "1", "pos-line-price"), "9.50");

  // Dollars at today's 3.719: prices and the amount discount follow, "T.C." shows the rate.
  auto usd = post("/ventas/moneda", {{"moneda", "USD"}});
  EXPECT_EQ(lineInput(usd, "1", "pos-line-price"), "2.55");
  EXPECT_TRUE(has(usd, "value=\"3.719\"")) << usd.body;
  EXPECT_TRUE(has(usd, "value=\"1.00\"")) << "the amount discount converted";
  EXPECT_EQ(textOf(usd, "pos-total"), "USD 1.55");
  // An edited rate applies to the next product.
  post("/ventas/tipo-cambio", {{"tc", "4"}});
  auto next = scanAtNormalPrice("P0002");  // 4.20 soles at 4
  EXPECT_EQ(lineInput(next, "2", "pos-line-price"), "1.05");
  EXPECT_NE(notices(post("/ventas/tipo-cambio", {{"tc", "0"}})).find("mayor a 0"), std::string::npos);

  // Dates: a future one is refused and the field keeps today.
  auto future = post("/ventas/fecha", {{"fecha", "2999-01-01"}});
  EXPECT_NE(notices(future).find("No se puede emitir con fecha futura."), std::string::npos);

  // The form layout keeps the same sale.
  auto switched = post("/ventas/modo", {{"modo", "form"}});
  EXPECT_EQ(switched.header("HX-Redirect"), "/ventas");
  auto form = get("/ventas", false);
  EXPECT_TRUE(has(form, "Producto / descripción"));
  EXPECT_TRUE(has(form, "Estás probando el formato Formulario"));
  EXPECT_TRUE(has(form, "id=\"pos-line-2\""));
  EXPECT_FALSE(has(get("/ventas", false), "Estás probando el formato Formulario"));  // once
  auto list = get("/ventas/productos?vista=lista&q=aceite");
  EXPECT_TRUE(has(list, "Stock sede actual: 48 NIU")) << list.body;
  post("/ventas/modo", {{"modo", "pos"}});
  EXPECT_TRUE(has(get("/ventas", false), "Prueba el formato Formulario"));
}

TEST_F(PosScreen, HandOverFillsTheSaleOnce) {
  signIn("dueno");
  json data = {
      {"saleId", "q-1"},
      {"client", {{"id", "2"}, {"name", "María Elena Quispe Huamán"}, {"numdoc", "45781236"}, {"idtipodoc", "1"}}},
      {"itemsToAdd",
       json::array(
           {{{"product",
              {{"pid", "3"}, {"product_name", "Gaseosa"}, {"qty", "120"}, {"product_price", "2.50"}, {"tipo", "P"}}},
             {"qty", "4"}}})}};
  auto filled = post("/ventas/llenar", {{"datos", data.dump()}});
  EXPECT_EQ(lineInput(filled, "3", "pos-line-qty"), "4");
  EXPECT_EQ(textOf(filled, "pos-customer-name"), "María Elena Quispe Huamán");
  auto again = post("/ventas/llenar", {{"datos", data.dump()}});
  EXPECT_EQ(lineInput(again, "3", "pos-line-qty"), "4");
  auto search = post("/ventas/llenar", {{"datos", json{{"prodSearch", "arroz"}}.dump()}});
  EXPECT_NE(search.header("HX-Trigger-After-Settle").value_or("").find("arroz"), std::string::npos);
}

TEST_F(PosScreen, ChargingIssuesTheDocumentAndStartsANewSale) {
  signIn("cajero");
  ASSERT_EQ(post("/ventas/caja/abrir", {{"cash", "100"}}).header("HX-Redirect"), "/ventas");
  get("/ventas", false);
  scanAtNormalPrice("P0001");  // 9.50
  auto dialog = get("/ventas/cobro");
  EXPECT_TRUE(has(dialog, "Cobrar venta"));
  EXPECT_EQ(textOf(dialog, "payment-total"), "PEN 9.50");
  EXPECT_EQ(textOf(dialog, "payment-number"), "B001-00000001");
  EXPECT_TRUE(has(dialog, "Generar Boleta de venta electrónica"));

  // Paid with a 20: the change shows.
  auto paid =
      post("/ventas/cobro/editar", {{"accion", "monto"}, {"linea", "0"}, {"campo", "monto-0"}, {"monto-0", "20"}});
  EXPECT_EQ(textOf(paid, "payment-change"), "PEN 10.50");

  auto issued = post("/ventas/cobro/confirmar", {{"notas", "Sin bolsa"}});
  EXPECT_EQ(issued.header("HX-Retarget"), "#qm-modal") << issued.body;
  EXPECT_TRUE(has(issued, "Venta Exitosa"));
  EXPECT_TRUE(has(issued, "B001-00000001"));
  std::smatch id;
  ASSERT_TRUE(std::regex_search(issued.body, id, std::regex("/ventas/ticket\\?id=([0-9]+)")));
  auto ticket = get("/ventas/ticket?id=" + id[1].str());
  EXPECT_EQ(ticket.header("Content-Type"), "application/pdf");
  EXPECT_EQ(ticket.body.substr(0, 4), "%PDF");

  // A new sale: empty cart, the walk-in customer, the next number.
  auto side = get("/ventas/carrito");
  EXPECT_TRUE(has(side, "El carrito está vacío."));
  EXPECT_EQ(textOf(side, "pos-number"), "B001-00000002");
  EXPECT_EQ(textOf(side, "pos-customer-name"), "CLIENTES VARIOS");
  // The next sale's cash line takes its total again, and it is issued with the next number.
  scanAtNormalPrice("P0002");  // 4.20
  EXPECT_TRUE(has(get("/ventas/cobro"), "value=\"4.20\""));
  EXPECT_TRUE(has(post("/ventas/cobro/confirmar", {}), "B001-00000002"));
}

TEST_F(PosScreen, AnAnswerLostAfterTheSaleWasStoredLeavesOneDocument) {
  signIn("cajero");
  post("/ventas/caja/abrir", {{"cash", "0"}});
  get("/ventas", false);
  scanAtNormalPrice("P0002");
  get("/ventas/cobro");
  // The service stores the sale, then the connection drops before its answer arrives.
  control("DELETE", "/_stats");
  control("POST", "/_faults", {{"mode", "drop-after"}, {"count", "1"}, {"path", "/generar_comprobante"}});
  auto first = post("/ventas/cobro/confirmar", {});
  auto issued = has(first, "Venta Exitosa") ? first : post("/ventas/cobro/confirmar", {});
  EXPECT_TRUE(has(issued, "Venta Exitosa")) << issued.body;
  EXPECT_TRUE(has(issued, "B001-00000001"));  // the first document, answered again
  auto stats = control("GET", "/_stats");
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
  post("/ventas/cobro/editar", {{"accion", "monto"}, {"linea", "0"}, {"campo", "monto-0"}, {"monto-0", "1"}});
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

// The desktop without network: the last synchronisation's copy.
struct OfflinePos : PosScreen {
  std::unique_ptr<store::testing::FilePort> port;
  std::unique_ptr<store::LocalStore> local;
  void SetUp() override {
    mode = AppMode::Desktop;
    PosScreen::SetUp();
    port = std::make_unique<store::testing::FilePort>(dir / "quillmar.db");
    auto opened = store::LocalStore::open(*port);
    ASSERT_TRUE(opened) << opened.error();
    local = std::move(*opened);
    engine->setLocalStore(local.get());
    for (const char* sql :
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
          "INSERT INTO company_info(id, cname, ruc) VALUES (1, 'Bodega Don Lucho', '20999123458')"})
      ASSERT_TRUE(local->port().execute(sql, json::array())) << sql;
  }
  void TearDown() override {
    engine->setLocalStore(nullptr);
    local.reset();
    port.reset();
    PosScreen::TearDown();
  }
};

TEST_F(OfflinePos, SellsFromTheLocalCopy) {
  signIn("dueno");
  // The network goes: the service cannot be reached any more.
  sandbox->stop();
  engine->serviceHub().report(false);
  auto page = get("/ventas", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "id=\"pos-offline\""));
  EXPECT_EQ(textOf(page, "pos-number"), "B001-00000016");  // 12 stored, 15 cached
  EXPECT_EQ(textOf(page, "pos-last-number"), "Último TID: 00000015");
  EXPECT_TRUE(has(page, "Abarrotes guardados"));
  EXPECT_TRUE(has(page, "id=\"pos-card-1\""));
  // No cash session to ask for offline, and the copy holds the company: nothing blocks.
  auto gate = get("/ventas/bloqueo");
  EXPECT_TRUE(gate.body.empty()) << gate.body;
  auto added = scan("7750000000017");
  EXPECT_EQ(lineInput(added, "1", "pos-line-qty"), "1");
  EXPECT_EQ(textOf(added, "pos-total"), "PEN 21.50");
  auto services = get("/ventas/productos?tipo=S");
  EXPECT_TRUE(has(services, "Delivery"));
  EXPECT_FALSE(has(services, "Café de altura"));

  // Charged offline: the sale goes into the queue with the next number, and the screen moves on.
  get("/ventas/cobro");
  auto kept = post("/ventas/cobro/confirmar", {});
  EXPECT_TRUE(has(kept, "Venta guardada sin conexión")) << kept.body;
  EXPECT_TRUE(has(kept, "B001-00000016"));
  EXPECT_TRUE(has(kept, "No hay vista previa disponible"));
  EXPECT_EQ(textOf(get("/ventas/carrito"), "pos-number"), "B001-00000017");
  auto queued = local->port().select("SELECT serie, correlativo, status, payload FROM offline_invoices", json::array());
  ASSERT_TRUE(queued && queued->size() == 1);
  EXPECT_EQ((*queued)[0]["status"], "PENDIENTE");
  EXPECT_EQ((*queued)[0]["correlativo"], 16);
  auto payload = json::parse((*queued)[0]["payload"].get<std::string>());
  EXPECT_EQ(payload["isOffline"], true);
  EXPECT_EQ(payload["correlativo"], "00000016");
  EXPECT_EQ(payload["total"], "21.50");
  EXPECT_FALSE(payload.value("idempotency_key", "").empty());
}

// The shapes the service answers the next number in.
TEST(PosCorrelativo, ReadFromEveryAnswerShape) {
  struct Case {
    const char* answer;
    const char* number;
    const char* lastDate;
  };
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

}  // namespace
}  // namespace qm::sales
