// The product movements viewer and the label printing dialog through the engine, against the
// sandbox service.
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <regex>

#include "client/catalog/labels/labels_page.hpp"
#include "client/catalog/movements/movements_page.hpp"
#include "client/core/screen_test.hpp"
#include "client/shared/dates.hpp"

namespace qm::catalog {

namespace {

using nlohmann::json;

// Seeded: Aceite vegetal 1 L (pid 1, code P0001, barcode 7759991000010, S/ 9.50) sold in
// NV01-00000001 (10 units, 2025-01-10), BV01-00000001 (2, 2025-01-15) and FV01-00000001 (50,
// 2025-01-28) at the main branch; Delivery a domicilio (pid 8) is a service with no codes.
struct MovementsLabelsScreens : testing::ScreenTest {
  // Both pages are registered because the tests here reach routes of the viewer and of the label
  // dialog.
  void registerScreens(Engine& e) override {
    registerMovementsViewer(e);
    registerLabelPrinting(e);
  }
  // A purchase of the oil as the purchases screen's operation records it: the ledger row and the
  // stock it leaves.
  void recordPurchase(const std::string& document, const std::string& qty, const std::string& balance) {
    // The values are spliced into the SQL text, so callers pass only plain numbers and document
    // codes without quotes. The ledger row and the stock update are committed together.
    auto db = sandboxDb();
    SQLite::Transaction tx(db);
    db.exec(
        "INSERT INTO stock_movements(idempresa, loc_id, warehouse_id, pid, tipo, qty, balance, unit_cost, price, total,"
        " tipo_doc, comprobante, entidad, entidad_doc) VALUES (1, 1, 1, 1, 'COMPRA', '" +
        qty + "', '" + balance + "', '7.05', '7.05', '84.60', 'FACTURA', '" + document +
        "', 'Distribuidora Los Andes E.I.R.L.', '20999543210')");
    // Sets the warehouse stock to the movement's balance, so the viewer's stock figure follows the
    // last purchase.
    db.exec("UPDATE product_stock SET qty = '" + balance + "' WHERE pid = 1 AND warehouse_id = 1");
    tx.commit();
  }
};

}  // namespace

TEST_F(MovementsLabelsScreens, ViewerShowsTheProductsSalesAndPurchases) {
  // The purchase leaves 60 units in stock; the seeded sales of 10 + 2 + 50 make the 62 sold.
  recordPurchase("F001-00000456", "12.000", "60.000");
  signIn("dueno");
  auto dialog = get(movementsUrl("1"));
  ASSERT_EQ(dialog.status, 200);
  EXPECT_TRUE(has(dialog, "Movimientos del Producto"));
  EXPECT_TRUE(has(dialog, "Kardex Detallado"));
  EXPECT_EQ(textOf(dialog, "movements-product-name"), "Aceite vegetal 1 L");
  EXPECT_TRUE(
      has(dialog,
          "Cód: <span class=\"mono\">P0001</span> · Barras: <span class=\"mono\">7759991000010</span> · Abarrotes"));
  EXPECT_EQ(textOf(dialog, "movements-stock"), "60 NIU");
  EXPECT_EQ(textOf(dialog, "movements-price"), "S/ 9.50");
  // 7.05 comes from the purchase recorded above.
  EXPECT_EQ(textOf(dialog, "movements-cost"), "S/ 7.05");  // the last purchase's cost
  EXPECT_EQ(textOf(dialog, "movements-sold"), "62 NIU");
  EXPECT_EQ(textOf(dialog, "movements-bought"), "12 NIU");
  EXPECT_EQ(textOf(dialog, "movements-last-sale"), "28/01/2025");
  EXPECT_EQ(textOf(dialog, "movements-last-cost"), "Costo: S/ 7.05");
  // Four movements: the three seeded sales and the purchase, with no returns.
  EXPECT_TRUE(has(dialog, ">Todos (4)<"));
  EXPECT_TRUE(has(dialog, ">🔵 Solo Ventas (3)<"));
  EXPECT_TRUE(has(dialog, ">🟢 Solo Compras (1)<"));
  EXPECT_TRUE(has(dialog, ">🟠 Devoluciones (0)<"));
  // Newest first: the purchase, then the three sales with their minus sign.
  std::regex quantities(R"(<td class="num">([+-][0-9.]+ NIU)</td>)");
  std::vector<std::string> shown;
  for (auto it = std::sregex_iterator(dialog.body.begin(), dialog.body.end(), quantities); it != std::sregex_iterator();
       ++it)
    shown.push_back((*it)[1]);
  EXPECT_EQ(shown, (std::vector<std::string>{"+12 NIU", "-50 NIU", "-2 NIU", "-10 NIU"}));
  EXPECT_TRUE(has(dialog, "F001-00000456"));
  EXPECT_TRUE(has(dialog, "Distribuidora Los Andes E.I.R.L."));
  EXPECT_TRUE(has(dialog, "Doc: <span class=\"mono\">20999543210</span>"));
  EXPECT_TRUE(has(dialog, "NOTA DE VENTA"));
  // 50 × 9.50 = 475.00, the amount expected for the sale of 50 units.
  EXPECT_TRUE(has(dialog, "S/ 475.00"));
  EXPECT_EQ(textOf(dialog, "movements-footer"), "Mostrando 4 de 4 movimientos");
}

TEST_F(MovementsLabelsScreens, FiltersWorkOnWhatWasLoadedAndDatesLoadAgain) {
  recordPurchase("F001-00000456", "12.000", "60.000");
  signIn("dueno");
  ASSERT_EQ(get(movementsUrl("1")).status, 200);
  // Written after the load: the filters do not ask the service again, so they do not see it.
  recordPurchase("F001-00000457", "1.000", "61.000");

  // The footer still counts 4: the filter works on the movements loaded above and does not see the
  // second purchase just written.
  auto purchases = get("/inventario/movimientos/tabla?pid=1&tipo=COMPRA");
  EXPECT_EQ(textOf(purchases, "movements-footer"), "Mostrando 1 de 4 movimientos (Filtro: Solo Compras)");
  EXPECT_TRUE(has(purchases, "F001-00000456"));
  EXPECT_FALSE(has(purchases, "NV01-00000001"));
  // The pressed button and the hidden tipo field carry the filter into later requests.
  EXPECT_TRUE(has(purchases, "is-active\" id=\"movements-kind-compras\" aria-pressed=\"true\""));
  EXPECT_TRUE(has(purchases, "name=\"tipo\" value=\"COMPRA\""));

  // The encoded text is "JOSÉ"; two of the four loaded movements match it.
  auto byText = get("/inventario/movimientos/tabla?pid=1&q=JOS%C3%89");  // "JOSÉ": case ignored
  EXPECT_EQ(textOf(byText, "movements-footer"), "Mostrando 2 de 4 movimientos");
  EXPECT_TRUE(has(byText, "BV01-00000001"));
  EXPECT_FALSE(has(byText, "FV01-00000001"));
  auto none = get("/inventario/movimientos/tabla?pid=1&tipo=DEVOLUCION");
  // A filter with no hits shows the empty-table message in place of rows.
  EXPECT_EQ(textOf(none, "movements-table-empty"), "Ningún movimiento coincide con el filtro");

  // A date range loads again (and shows the purchase written meanwhile once the range is cleared).
  auto early = get("/inventario/movimientos/datos?pid=1&edate=2025-01-12&tipo=&q=");
  // Only the seeded sale of 2025-01-10 falls on or before 2025-01-12, so the reload holds a single
  // movement.
  EXPECT_EQ(textOf(early, "movements-footer"), "Mostrando 1 de 1 movimientos");
  EXPECT_TRUE(has(early, "value=\"2025-01-12\""));
  EXPECT_TRUE(has(early, "id=\"movements-hits\" hx-swap-oob=\"true\""));  // a pick closes the search list
  auto cleared = get("/inventario/movimientos/datos?pid=1&sdate=&edate=");
  // Clearing both dates reloads everything: the three sales and both purchases make 5.
  EXPECT_EQ(textOf(cleared, "movements-footer"), "Mostrando 5 de 5 movimientos");
  EXPECT_TRUE(has(cleared, "F001-00000457"));
}

TEST_F(MovementsLabelsScreens, ViewerWithoutProductSearchesTheCatalog) {
  signIn("dueno");
  auto empty = get(movementsUrl());
  EXPECT_TRUE(has(empty, "Selecciona un producto para ver sus movimientos"));
  EXPECT_TRUE(has(empty, "Usa el buscador superior para seleccionar un producto del catálogo."));
  EXPECT_TRUE(has(empty, "placeholder=\"Buscar otro producto por nombre, código o código de barras...\""));
  EXPECT_TRUE(has(empty, "delay:280ms"));

  // Text under two characters neither lists hits nor reports that nothing was found.
  auto one = get("/inventario/movimientos/buscar?texto=a");  // under two characters: no search
  EXPECT_FALSE(has(one, "picker-hit"));
  EXPECT_FALSE(has(one, "No se encontraron productos"));
  auto found = get("/inventario/movimientos/buscar?texto=aceite%20vegetal");
  EXPECT_TRUE(has(found, "Aceite vegetal 1 L"));
  EXPECT_TRUE(has(found, "Cód: <span class=\"mono\">P0001</span> · Barras: <span class=\"mono\">7759991000010</span>"));
  // The hit carries its pid as HTML-escaped JSON for the request that picks it.
  EXPECT_TRUE(has(found, "hx-vals='{&quot;pid&quot;:&quot;1&quot;}'"));
  EXPECT_TRUE(has(get("/inventario/movimientos/buscar?texto=zzzzqq"), "No se encontraron productos"));

  auto picked = get("/inventario/movimientos/datos?pid=1");
  EXPECT_EQ(textOf(picked, "movements-product-name"), "Aceite vegetal 1 L");

  // An unknown pid falls back to the empty viewer and adds a notice.
  auto unknown = get(movementsUrl("999999"));
  EXPECT_TRUE(has(unknown, "Selecciona un producto para ver sus movimientos"));
  EXPECT_NE(notices(unknown).find("Producto no encontrado"), std::string::npos);
}

TEST_F(MovementsLabelsScreens, ExcelAnswersTheShownMovementsAsAWorkbook) {
  recordPurchase("F001-00000456", "12.000", "60.000");
  signIn("dueno");
  ASSERT_EQ(get(movementsUrl("1")).status, 200);
  // The query's filter decides what is exported, here only the purchase.
  auto file = get("/inventario/movimientos/excel?pid=1&tipo=COMPRA&q=");
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.header("Content-Type").value_or(""),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(file.header("Content-Disposition").value_or(""),
            "attachment; filename=\"Movimientos_Aceite_vegetal_1_L_" + formatDate(todayInLima()) + ".xlsx\"");
  // Every zip package starts with "PK", and an .xlsx file is one.
  EXPECT_EQ(file.body.substr(0, 2), "PK");
  EXPECT_NE(notices(file).find("Excel de movimientos descargado"), std::string::npos);

  // When nothing matches there is no attachment, only a notice.
  auto nothingShown = get("/inventario/movimientos/excel?pid=1&tipo=DEVOLUCION");
  EXPECT_FALSE(nothingShown.header("Content-Disposition").has_value());
  EXPECT_NE(notices(nothingShown).find("No hay movimientos para exportar"), std::string::npos);
}

TEST_F(MovementsLabelsScreens, PrintOpensTheReportThatPrintsItself) {
  recordPurchase("F001-00000456", "12.000", "60.000");
  signIn("dueno");
  ASSERT_EQ(get(movementsUrl("1")).status, 200);
  // The POST answers with an event that asks the page to open a window at the report URL, with the
  // size and a message for when popups are blocked.
  auto asked = post("/inventario/movimientos/imprimir", {{"pid", "1"}, {"tipo", "VENTA"}, {"q", ""}});
  auto window = events(asked)["qm:open-window"];
  ASSERT_TRUE(window.is_object()) << asked.header("HX-Trigger").value_or("");
  EXPECT_EQ(window["features"], "width=960,height=700");
  EXPECT_EQ(window["blocked"], "Por favor permite ventanas emergentes para imprimir");
  auto url = window["url"].get<std::string>();
  EXPECT_TRUE(url.starts_with("/inventario/movimientos/imprimir?pid=1&")) << url;

  // false makes this a plain navigation, as the new window's own request is.
  auto report = get(url, false);  // a window of its own: a plain navigation
  ASSERT_EQ(report.status, 200);
  EXPECT_TRUE(has(report, "<h1>Reporte de Movimientos de Producto (Kardex)</h1>"));
  EXPECT_TRUE(has(report, "data-print-on-load=\"350\""));
  for (const char* figure : {"Stock Actual", "Total Vendido", "Total Comprado", "Última Venta", "Última Compra"})
    EXPECT_TRUE(has(report, figure)) << figure;
  // Only the three sale rows appear because the VENTA filter went along in the URL.
  EXPECT_EQ(count(report, "<tr class=\"is-sale\">"), 3u);  // the sales filter travelled
  EXPECT_EQ(count(report, "is-purchase"), 0u);
  EXPECT_FALSE(has(report, "<style"));  // the page's policy allows only its own style sheets
  EXPECT_TRUE(has(report, "href=\"/inventario/movimientos/imprimir/estilo\""));
  auto css = get("/inventario/movimientos/imprimir/estilo", false);
  EXPECT_EQ(css.header("Content-Type").value_or(""), "text/css; charset=utf-8");
  EXPECT_TRUE(has(css, ".kardex-table tr.is-sale"));

  // With no matching movements no window is opened, and a notice gives the reason.
  auto nothingShown = post("/inventario/movimientos/imprimir", {{"pid", "1"}, {"tipo", "DEVOLUCION"}});
  EXPECT_FALSE(events(nothingShown).contains("qm:open-window"));
  EXPECT_NE(notices(nothingShown).find("No hay datos para imprimir"), std::string::npos);
}

TEST_F(MovementsLabelsScreens, LabelDialogOffersEverySettingWithItsDefaults) {
  signIn("dueno");
  auto dialog = get(labelsUrl("1"));
  ASSERT_EQ(dialog.status, 200);
  EXPECT_TRUE(has(dialog, "Imprimir Etiquetas (Stickers)"));
  EXPECT_EQ(textOf(dialog, "labels-product-name"), "Aceite vegetal 1 L");
  EXPECT_EQ(textOf(dialog, "labels-product-code"), "7759991000010");
  for (const char* label : {"Cantidad de Etiquetas a Imprimir", "Formato de Bobina (Columnas)", "Ancho (mm)",
                            "Alto (mm)", "Orientación de Impresión", "Imprimir Nombre del Producto",
                            "Imprimir Código (Números)", "Imprimir Precio de Venta", "ENVIAR A IMPRIMIR"})
    EXPECT_TRUE(has(dialog, label)) << label;
  // The quantity field allows 1 to 1000 and starts at 1; width 50 and height 25 mm are the other
  // defaults.
  EXPECT_TRUE(has(
      dialog, "name=\"cantidad\" type=\"number\" min=\"1\" max=\"1000\" step=\"1\" inputmode=\"numeric\" value=\"1\""));
  EXPECT_TRUE(has(dialog, "name=\"ancho\" type=\"number\" step=\"any\" inputmode=\"decimal\" value=\"50\""));
  EXPECT_TRUE(has(dialog, "name=\"alto\" type=\"number\" step=\"any\" inputmode=\"decimal\" value=\"25\""));
  EXPECT_TRUE(has(dialog, "<option value=\"1\" selected>1 Columna</option>"));
  EXPECT_TRUE(has(dialog, "<option value=\"landscape\" selected>"));
  // Three boxes start checked.
  EXPECT_EQ(count(dialog, " checked>"), 3u);

  auto unknown = get(labelsUrl("999999"));
  EXPECT_FALSE(has(unknown, "labels-dialog"));
  EXPECT_NE(notices(unknown).find("Producto no encontrado"), std::string::npos);
}

TEST_F(MovementsLabelsScreens, BadLabelSettingsKeepTheDialogWithTheirMessage) {
  signIn("dueno");
  struct Case {
    std::vector<std::pair<std::string, std::string>> changes;
    const char* message;
  } cases[] = {
      {{{"cantidad", "0"}}, "La cantidad de etiquetas debe ser un número entero entre 1 y 1000"},
      {{{"cantidad", "1001"}}, "La cantidad de etiquetas debe ser un número entero entre 1 y 1000"},
      {{{"columnas", "4"}}, "El formato de bobina debe ser de 1, 2 o 3 columnas"},
      {{{"ancho", "-5"}}, "El ancho debe ser un número mayor que 0 (mm)"},
      {{{"alto", ""}}, "El alto debe ser un número mayor que 0 (mm)"},
  };
  for (const auto& c : cases) {
    // A valid form, and each case changes one field so that only its message appears. The form has
    // no codigo, so only nombre and precio stay checked, which is why two checked boxes are
    // expected.
    std::vector<std::pair<std::string, std::string>> form{{"pid", "1"},    {"cantidad", "2"}, {"columnas", "1"},
                                                          {"ancho", "50"}, {"alto", "25"},    {"orientacion", "auto"},
                                                          {"nombre", "1"}, {"precio", "1"}};
    for (const auto& [k, v] : c.changes)
      for (auto& [name, value] : form)
        if (name == k) value = v;
    auto answer = post("/inventario/etiquetas/imprimir", form);
    EXPECT_TRUE(has(answer, c.message)) << c.message;
    EXPECT_TRUE(has(answer, "has-error"));
    EXPECT_FALSE(events(answer).contains("qm:open-window"));
    EXPECT_TRUE(has(answer, "<option value=\"auto\" selected>"));  // what was chosen stays
    EXPECT_EQ(count(answer, " checked>"), 2u);
  }

  // A valid form answers with the open-window event, and its URL repeats every field in order.
  auto sent = post("/inventario/etiquetas/imprimir", {{"pid", "1"},
                                                      {"cantidad", "3"},
                                                      {"columnas", "2"},
                                                      {"ancho", "50"},
                                                      {"alto", "25"},
                                                      {"orientacion", "auto"},
                                                      {"nombre", "1"},
                                                      {"codigo", "1"},
                                                      {"precio", "1"}});
  EXPECT_FALSE(has(sent, "has-error"));
  EXPECT_EQ(events(sent)["qm:open-window"]["url"],
            "/inventario/etiquetas/imprimir?pid=1&cantidad=3&columnas=2&ancho=50&alto=25&orientacion=auto&nombre=1&"
            "codigo=1&precio=1");
}

TEST_F(MovementsLabelsScreens, LabelSheetHoldsEachStickerWithItsBarcode) {
  signIn("dueno");
  auto sheet = get(
      "/inventario/etiquetas/imprimir?pid=1&cantidad=3&columnas=2&ancho=50&alto=25&orientacion=auto&nombre=1&codigo=1"
      "&precio=1",
      false);
  ASSERT_EQ(sheet.status, 200);
  // Three stickers, each with its own barcode drawing, digits, price and name.
  EXPECT_EQ(count(sheet, "<div class=\"label\">"), 3u);
  EXPECT_EQ(count(sheet, "<svg "), 3u);
  EXPECT_EQ(count(sheet, ">7759991000010</text>"), 3u);
  EXPECT_EQ(count(sheet, "<div class=\"label-price\">S/ 9.50</div>"), 3u);
  EXPECT_EQ(count(sheet, "<div class=\"label-name\">Aceite vegetal 1 L</div>"), 3u);
  EXPECT_TRUE(has(sheet, "data-print-on-load=\"300\" data-close-after-print data-orientation=\"landscape\""));
  EXPECT_FALSE(has(sheet, "<style"));
  std::smatch style;
  ASSERT_TRUE(std::regex_search(sheet.body, style, std::regex("<link rel=\"stylesheet\" href=\"([^\"]+)\"")));
  // The link in the HTML writes & as &amp;, which is undone before fetching the style sheet.
  auto css = get(std::regex_replace(style[1].str(), std::regex("&amp;"), "&"), false);
  EXPECT_EQ(css.header("Content-Type").value_or(""), "text/css; charset=utf-8");
  // Two columns of 50 mm make a page 100 mm wide and 25 mm high.
  EXPECT_TRUE(has(css, "@page { size: 100mm 25mm; margin: 0; }"));
  EXPECT_TRUE(has(css, "width: 50mm; height: 25mm;"));

  // No barcode nor code: ten zeros; no digits, name nor price when not chosen.
  auto service =
      get("/inventario/etiquetas/imprimir?pid=8&cantidad=1&columnas=1&ancho=40&alto=20&orientacion=portrait&nombre=0&"
          "codigo=0&precio=0",
          false);
  // The service product, pid 8, has neither code nor barcode, so the bars encode ten zeros; with
  // codigo=0 no digits are drawn.
  EXPECT_TRUE(has(service, "aria-label=\"0000000000\""));
  EXPECT_FALSE(has(service, "</text>"));
  EXPECT_FALSE(has(service, "label-name"));
  EXPECT_FALSE(has(service, "label-price"));
  EXPECT_TRUE(has(service, "height=\"20\" fill=\"#000\""));  // a label of 20 mm gets the short bars

  // The sheet checks the quantity too, so a URL asking for 5000 gets the message instead of a
  // printable page.
  auto refused = get("/inventario/etiquetas/imprimir?pid=1&cantidad=5000&columnas=1&ancho=50&alto=25", false);
  EXPECT_TRUE(has(refused, "La cantidad de etiquetas debe ser un número entero entre 1 y 1000"));
  EXPECT_FALSE(has(refused, "data-print-on-load"));
}

TEST_F(MovementsLabelsScreens, ViewerAndLabelsFollowTheInventoryGuard) {
  signIn("cajero");  // sales and cash only
  // Each inventory route redirects the cashier to "/".
  EXPECT_EQ(get(movementsUrl("1")).header("HX-Redirect"), "/");
  EXPECT_EQ(get("/inventario/movimientos/excel?pid=1").header("HX-Redirect"), "/");
  EXPECT_EQ(get(labelsUrl("1")).header("HX-Redirect"), "/");
}

}  // namespace qm::catalog
