// The catalog screens through the engine, against the sandbox service.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <regex>

#include "client/catalog/catalog_routes.hpp"
#include "client/catalog/editor/quick_product.hpp"
#include "client/core/screen_test.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::catalog {

namespace {

using nlohmann::json;
using testing::Fields;

// A 1×1 PNG.
constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// Registers the catalog screens plus a quick product form named "prueba". Its save callback
// records the product in `saved`. The helpers build search requests aimed at the list, read
// hx-vals out of rendered rows and supply a complete product form that tests copy and edit key by
// key.
struct Screens : testing::ScreenTest {
  std::optional<json> saved;  // what the test screen's quick form handed back

  void registerScreens(Engine& e) override {
    registerCatalogScreens(e);
    QuickProductAction action;
    action.target = "#test-product";
    action.guardRoute = "/compras";
    // Captures `this` so QuickFormCreatesFromAPurchaseLine can inspect the saved product. The
    // returned HTML is what lands at "#test-product", which that test checks through HX-Retarget.
    action.onSaved = [this](Ctx&, const json& product) {
      saved = product;
      return http::Response::html("<p id=\"test-product\">registrado</p>");
    };
    // ASSERT_TRUE in a void function returns at once, so a refused definition fails setup instead
    // of leaving the "prueba" routes missing.
    ASSERT_TRUE(registerQuickProduct(e, "prueba", std::move(action)));
  }

  // The list fragment as the search box asks for it.
  http::Response search(const std::string& text) {
    // The text is URL-encoded so accents and spaces (e.g. "te verde") reach the query intact.
    return get("/inventario?q=" + http::urlEncode(text), true, target("catalog-list"));
  }
  // The hx-vals of the first button with `cssClass` in the row `rowId`.
  static json rowVals(const http::Response& res, const std::string& rowId, const std::string& cssClass) {
    // Searching from the row's id onward restricts the match to that row and what follows. Gives
    // null when the row id is not in the body.
    auto row = res.body.find("id=\"" + rowId + "\"");
    if (row == std::string::npos) return nullptr;
    std::smatch m;
    std::string rest = res.body.substr(row);
    // The class must end the class attribute (a quote follows it), and hx-vals must sit in the
    // same tag, since [^>]* cannot cross the tag's closing bracket.
    std::regex re(cssClass + "\"[^>]*hx-vals=\"([^\"]*)\"");
    if (!std::regex_search(rest, m, re)) return nullptr;
    // The attribute is entity-unescaped before parsing. With allow_exceptions false, bad JSON
    // yields a discarded value instead of throwing, so the caller's is_object check fails cleanly.
    return json::parse(unescape(m[1].str()), nullptr, false);
  }
  // Goods ("P") priced in PEN: cost 12.50, sale 18.90, minimum 17.50. It has empty code and
  // barcode, 30 units of initial stock into warehouse 1, and affectation 10 with an 18 rate.
  static Fields productFields(const std::string& name) {
    return {{"product_name", name},
            {"tipo", "P"},
            {"marca", "Montaña Andina"},
            {"product_cat", "2"},
            {"product_code", ""},
            {"barcode", ""},
            {"code_type", "EAN13"},
            {"unit", "NIU"},
            {"product_currency", "PEN"},
            {"fproduct_price", "12.50"},
            {"product_price", "18.90"},
            {"preciomin", "17.50"},
            {"idtipoafectacion", "10"},
            {"product_tax", "18"},
            {"codigosunat", "50201700"},
            {"idtipoexistencia", "01"},
            {"alert", "5"},
            {"product_qty", "30"},
            {"peso", "0.500"},
            {"product_warehouse", "1"}};
  }
};

// The desktop with the copy of the last synchronisation.
struct OfflineScreens : Screens {
  // Seeds the desktop's local copy with three cached products (the third a service), two
  // categories, one warehouse and two units, which the offline test reads back.
  void SetUp() override {
    // The mode must be set before Screens::SetUp, which builds the engine from engineOptions.
    engineOptions.mode = AppMode::Desktop;
    Screens::SetUp();
    // Product 1 has qty 4, which the offline list shows as "4.00 NIU". Product 3 is the service,
    // with tipo 'S' and unit ZZ.
    openLocalStore(
        {"INSERT INTO products_cache(pid, product_name, product_code, barcode, marca, product_price, product_currency,"
         " fproduct_price, taxrate, qty, unit, pcat, idtipoafectacion, tipo, unit_code) VALUES"
         " (1, 'Café de altura 250 g', 'C-250', '7750000000017', 'Montaña', 21.5, 'PEN', 14, 18, 4, 'NIU', '1',"
         " '10', 'P', 'NIU'),"
         " (2, 'Té verde x 25', 'T-25', '', 'Andina', 6.9, 'PEN', 4, 18, 40, 'NIU', '1', '10', 'P', 'NIU'),"
         " (3, 'Delivery', '', '', '', 5, 'PEN', 0, 18, 0, 'ZZ', '2', '10', 'S', 'ZZ')",
         "INSERT INTO categories(id, title, extra) VALUES (1, 'Abarrotes guardados', ''), (2, 'Servicios', '')",
         "INSERT INTO warehouses(id, title, loc) VALUES (1, 'Almacén guardado', 1)",
         "INSERT INTO units(id, code, name) VALUES (1, 'NIU', 'UNIDAD'), (2, 'KGM', 'KILOGRAMO')"});
  }
};

}  // namespace

// The full list against the sandbox data: 17 items, 2 of them services. It covers badges, the kind
// and stock-0 filters, paging and the profit tab.
TEST_F(Screens, ListShowsCardsBadgesAndFilters) {
  signIn("dueno");
  auto page = get("/inventario", false);
  ASSERT_EQ(page.status, 200);
  // The ampersand appears escaped, so the title is HTML-encoded on output.
  EXPECT_TRUE(has(page, " 1. Control de Stock &amp; Productos"));
  EXPECT_TRUE(has(page, "Aceite vegetal 1 L"));
  EXPECT_TRUE(has(page, "Buscar por código, nombre, marca..."));
  EXPECT_TRUE(has(page, "FILTRAR STOCK 0"));
  EXPECT_TRUE(has(page, "20 por pág."));
  EXPECT_TRUE(has(page, "Todos los almacenes"));
  EXPECT_FALSE(has(page, "Categorías faltantes"));
  EXPECT_EQ(textOf(page, "catalog-total"), "17");
  EXPECT_EQ(textOf(page, "catalog-services"), "2");
  EXPECT_EQ(textOf(page, "catalog-footer"), "Mostrando 17 de 17 productos");
  // Goods priced in dollars are valued apart.
  EXPECT_TRUE(std::regex_match(textOf(page, "catalog-value"), std::regex("S/ [0-9,]+\\.[0-9]{2} · \\$ 88\\.00")));

  // A book with 6 units in this branch's warehouse: low stock, with its unit; a service has no stock.
  auto books = search("cuentos");
  // Product 6 has 6 units, which shows as "Bajo" together with its minimum price and unit.
  EXPECT_TRUE(has(books, "Bajo"));
  EXPECT_TRUE(has(books, "6.00 NIU"));
  EXPECT_TRUE(has(books, "Mín: S/ 22.00"));
  // The row's movement and label links carry the product's pid, here 6.
  EXPECT_TRUE(has(books, "hx-get=\"/inventario/movimientos?pid=6\""));
  EXPECT_TRUE(has(books, "hx-get=\"/inventario/etiquetas?pid=6\""));
  auto delivery = search("delivery");
  EXPECT_TRUE(has(delivery, "catalog-badge\">Servicio<"));
  // A service row gets neither the stock adjustment action nor the labels link.
  EXPECT_FALSE(has(delivery, "Ajuste de Stock (Kardex)"));  // services hold no stock
  EXPECT_FALSE(has(delivery, "/inventario/etiquetas"));
  // An empty code is rendered as "---".
  EXPECT_TRUE(has(delivery, "---"));  // no code

  // cambio_tipo=S switches the kind filter to services, so the total drops from 17 to 2 and the
  // services tab is marked active.
  auto services = get("/inventario?cambio_tipo=S", true, target("catalog-panel"));
  EXPECT_EQ(textOf(services, "catalog-total"), "2");
  EXPECT_TRUE(has(services, "is-active\" id=\"catalog-kind-services\""));

  // Stock 0 narrows the page: nothing in this branch is out of stock.
  auto zero = get("/inventario?cambio_cero=1&cero=0", true, target("catalog-panel"));
  EXPECT_TRUE(has(zero, "MOSTRANDO STOCK 0"));
  EXPECT_TRUE(has(zero, "No se encontraron items"));
  // The history keeps the result, not the toggle (a reload would flip it back).
  EXPECT_NE(zero.header("HX-Push-Url").value_or("").find("cero=1"), std::string::npos);
  EXPECT_EQ(zero.header("HX-Push-Url").value_or("").find("cambio"), std::string::npos);
  // The toggle flips the value it is sent with: cero=0 becomes on (the test above), and cero=1
  // becomes off, showing "FILTRAR STOCK 0" again.
  EXPECT_TRUE(has(get("/inventario?cambio_cero=1&cero=1", true, target("catalog-panel")), "FILTRAR STOCK 0"));

  // With 17 items and 50 per page there is one page, so page 3 falls back to it and the footer
  // still counts 17.
  auto paged = get("/inventario?size=50&page=3", true, target("catalog-list"));  // past the end: the last page
  EXPECT_EQ(textOf(paged, "catalog-footer"), "Mostrando 17 de 17 productos");
  EXPECT_TRUE(has(get("/inventario?tab=rentabilidad", false), "id=\"catalog-profit\""));
}

TEST_F(Screens, CatalogFollowsTheInventoryGuard) {
  signIn("cajero");  // sales and cash only
  // The cashier's requests, GETs and the POST alike, all come back with HX-Redirect to "/" in
  // place of the screen.
  EXPECT_EQ(get("/inventario").header("HX-Redirect"), "/");
  EXPECT_EQ(get("/inventario/editor").header("HX-Redirect"), "/");
  EXPECT_EQ(get("/categorias").header("HX-Redirect"), "/");
  EXPECT_EQ(post("/inventario/ajuste", {{"pid", "1"}, {"qty", "5"}}).header("HX-Redirect"), "/");
}

// Creates a product with a picture through the editor, then finds it by an uppercase, unaccented
// search.
TEST_F(Screens, EditorCreatesAProductFoundWithoutAccents) {
  signIn("dueno");
  auto dialog = get("/inventario/editor");
  ASSERT_EQ(dialog.status, 200);
  EXPECT_TRUE(has(dialog, "Registro de Nuevo Producto/Servicio"));
  EXPECT_TRUE(has(dialog, "REGISTRAR PRODUCTO"));
  // A new product preselects the first category, the company's 18 rate and the company's own SUNAT
  // code (01010101).
  EXPECT_TRUE(has(dialog, "<option value=\"1\" selected>General</option>"));  // the first category
  EXPECT_TRUE(has(dialog, "<option value=\"18\" selected>18% (IGV + IPM)</option>"));
  EXPECT_TRUE(has(dialog, "value=\"01010101\""));  // the company's SUNAT code
  EXPECT_TRUE(has(dialog, "<option value=\"KGM\">KILOGRAMO (KGM)</option>"));
  EXPECT_TRUE(has(dialog, "<option value=\"ZZ\">Servicio (ZZ)</option>"));
  EXPECT_TRUE(has(dialog, "Precio Venta * (S/)"));

  // The classifier is searched by words, not for the company's own code.
  auto classes = get("/inventario/editor/sunat?codigosunat=cafe");
  EXPECT_TRUE(has(classes, "50201700"));
  EXPECT_TRUE(has(classes, "Café y té"));
  // Searching by the company's own code lists nothing, because the classifier is searched by
  // words.
  EXPECT_FALSE(has(get("/inventario/editor/sunat?codigosunat=01010101"), "<li>"));
  // The class name arrives URL-encoded, and the picked class is written back as its code plus "-
  // name".
  auto picked = get("/inventario/editor/sunat-elegir?idclase=50201700&clase=Caf%C3%A9%20y%20t%C3%A9");
  EXPECT_TRUE(has(picked, "- Café y té"));
  EXPECT_TRUE(has(picked, "value=\"50201700\""));

  // The picture goes up first and travels with the form.
  auto picture =
      post("/inventario/editor/imagen", {{"file_data", kPixel}, {"file_name", "cafe.png"}, {"file_type", "image/png"}});
  // The upload answer retargets to #product-picture. It shows a data-URL preview and puts the
  // base64 in a hidden image_data field, so the save posts the picture with the form.
  EXPECT_EQ(picture.header("HX-Retarget"), "#product-picture");
  EXPECT_TRUE(has(picture, "src=\"data:image/png;base64,"));
  EXPECT_TRUE(has(picture, "name=\"image_data\" value=\"" + std::string(kPixel) + "\""));
  auto notPicture = post("/inventario/editor/imagen",
                         {{"file_data", "aGVsbG8="}, {"file_name", "a.txt"}, {"file_type", "text/plain"}});
  // A text/plain file is refused with a notice naming the accepted formats.
  EXPECT_NE(notices(notPicture).find("La imagen debe ser PNG, JPG, GIF o WEBP"), std::string::npos);

  auto fields = productFields("Café tostado en grano 500 g");
  fields.insert(fields.end(), {{"image_data", kPixel}, {"image_name", "cafe.png"}, {"image_type", "image/png"}});
  auto created = post("/inventario/editor/guardar", fields);
  ASSERT_EQ(created.status, 200);
  EXPECT_NE(notices(created).find("Producto creado"), std::string::npos) << notices(created);
  // A successful save closes the dialog and fires qm:catalog-changed, so listening lists reload.
  EXPECT_TRUE(events(created).contains("qm:close-dialog"));
  EXPECT_TRUE(events(created).contains("qm:catalog-changed"));

  // "CAFE TOSTADO" matches "Café tostado…", so the search ignores case and accents.
  auto found = search("CAFE TOSTADO");
  ASSERT_TRUE(has(found, "Café tostado en grano 500 g"));
  EXPECT_TRUE(has(found, "30.00 NIU"));
  EXPECT_TRUE(has(found, "S/ 18.90"));
  std::smatch image;
  // The stored picture is named with a "prod_" prefix. The list links it through
  // /inventario/imagen, which serves it back as image/png.
  ASSERT_TRUE(std::regex_search(found.body, image, std::regex("src=\"/inventario/imagen\\?name=(prod_[^\"]+)\"")));
  auto served = get("/inventario/imagen?name=" + image[1].str(), false);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.header("Content-Type"), "image/png");
}

TEST_F(Screens, EditingFromTheListKeepsThePicture) {
  signIn("dueno");
  auto fields = productFields("Té verde filtrante x 25");
  fields.insert(fields.end(), {{"image_data", kPixel}, {"image_name", "te.png"}, {"image_type", "image/png"}});
  ASSERT_NE(notices(post("/inventario/editor/guardar", fields)).find("Producto creado"), std::string::npos);
  auto listed = search("te verde");
  std::smatch row;
  // Takes the first product row of the search result. The product was just created with a picture.
  ASSERT_TRUE(std::regex_search(listed.body, row, std::regex("id=\"(product-[0-9]+)\"")));
  // The edit button's hx-vals hold "producto" as a JSON string, which is parsed a second time to
  // reach pid and image.
  auto vals = rowVals(listed, row[1].str(), "catalog-edit");
  ASSERT_TRUE(vals.is_object());
  auto product = json::parse(vals["producto"].get<std::string>());
  auto image = product["image"].get<std::string>();
  ASSERT_TRUE(image.starts_with("prod_"));

  // The editor opens from that same string, passed back as its producto parameter.
  auto dialog = get("/inventario/editor?producto=" + http::urlEncode(vals["producto"].get<std::string>()));
  EXPECT_TRUE(has(dialog, "Editar Ficha de Producto"));
  EXPECT_TRUE(has(dialog, "ACTUALIZAR DATOS"));
  EXPECT_TRUE(has(dialog, "value=\"Té verde filtrante x 25\""));
  EXPECT_TRUE(has(dialog, "name=\"image\" value=\"" + image + "\""));
  // The stock is shown with three decimals and is read-only, while the list shows two (30.00).
  EXPECT_TRUE(has(dialog, "value=\"30.000\" readonly"));  // the initial stock is not edited
  EXPECT_TRUE(has(dialog, "- Café y té"));                // the class of its code, looked up

  // Saved with the form as it came (no new file): the stored picture stays.
  auto again = productFields("Té verde filtrante x 25 und");
  // Only the price changes, from 18.90 to 19.50; the name also gets " und" appended.
  for (auto& [k, v] : again)
    if (k == "product_price") v = "19.50";
  // The pid makes the save an update. The image field sends the stored name without image_data, so
  // no new upload replaces it.
  again.insert(again.end(), {{"pid", qm::textOf(product["pid"])}, {"image", image}});
  auto updated = post("/inventario/editor/guardar", again);
  EXPECT_NE(notices(updated).find("Producto actualizado"), std::string::npos) << notices(updated);
  auto after = search("te verde");
  EXPECT_TRUE(has(after, "Té verde filtrante x 25 und"));
  EXPECT_TRUE(has(after, "S/ 19.50"));
  // The list still links the same stored picture name after the update.
  EXPECT_TRUE(has(after, "name=" + image));
  EXPECT_TRUE(has(after, "30.00 NIU"));
}

TEST_F(Screens, RefusedSaveKeepsWhatWasTyped) {
  signIn("dueno");
  auto fields = productFields("Aceite de oliva 500 ml");
  // This barcode belongs to the sandbox's "Aceite vegetal 1 L". The form already has an empty
  // barcode, so the erase that follows removes that one and keeps a single barcode entry.
  fields.emplace_back("barcode", "7759991000010");  // the vegetable oil's
  std::erase_if(fields, [](const auto& f) { return f.first == "barcode" && f.second.empty(); });
  auto refused = post("/inventario/editor/guardar", fields);
  EXPECT_TRUE(has(refused, "El código de barras ya está registrado en otro producto: Aceite vegetal 1 L"));
  EXPECT_NE(notices(refused).find("El código de barras ya está registrado"), std::string::npos);
  EXPECT_TRUE(has(refused, "value=\"Aceite de oliva 500 ml\""));
  EXPECT_TRUE(has(refused, "value=\"7759991000010\""));
  EXPECT_TRUE(has(refused, "value=\"18.90\""));
  // A refused save re-renders the form with what was typed (name, barcode, price) and does not
  // close the dialog.
  EXPECT_FALSE(events(refused).contains("qm:close-dialog"));

  // A whitespace-only name counts as missing.
  auto unnamed = productFields(" ");
  EXPECT_TRUE(has(post("/inventario/editor/guardar", unnamed), "El nombre del producto es obligatorio"));
}

TEST_F(Screens, KindAffectationAndCurrencyRedrawTheForm) {
  signIn("dueno");
  auto fields = productFields("Instalación de repisa");
  for (auto& [k, v] : fields) {
    if (k == "product_code") v = "SRV-01";
    if (k == "barcode") v = "7750000000017";
    if (k == "tipo") v = "S";
  }
  // Switching to a service drops the code fields and their values, forces unit ZZ and existence
  // type 00, and hides the initial stock.
  auto service = post("/inventario/editor/tipo", fields);
  EXPECT_FALSE(has(service, "name=\"product_code\""));  // services carry no codes
  EXPECT_FALSE(has(service, "SRV-01"));
  EXPECT_TRUE(has(service, "<option value=\"ZZ\" selected>Servicio (ZZ)</option>"));
  EXPECT_TRUE(has(service, "name=\"idtipoexistencia\" value=\"00\""));
  EXPECT_FALSE(has(service, "Stock Inicial"));

  for (auto& [k, v] : fields) {
    if (k == "tipo") v = "P";
    // Back to goods, starting from the values the service form carried: ZZ must turn into NIU and
    // 00 into 01, and the code field returns empty.
    if (k == "product_code" || k == "barcode") v = "";  // what the service form carried
    if (k == "unit") v = "ZZ";
    if (k == "idtipoexistencia") v = "00";
  }
  auto good = post("/inventario/editor/tipo", fields);
  EXPECT_TRUE(has(good, "name=\"product_code\" class=\"mono\" value=\"\""));
  EXPECT_TRUE(has(good, "<option value=\"NIU\" selected>Unidad (NIU)</option>"));
  EXPECT_TRUE(has(good, "<option value=\"01\" selected>01 - MERCADERÍAS</option>"));
  EXPECT_TRUE(has(good, "Stock Inicial"));

  auto exonerated = productFields("Papa huayro");
  for (auto& [k, v] : exonerated)
    if (k == "idtipoafectacion") v = "20";
  // Affectation 20 hides the rate field and carries product_tax 0 as a fixed value.
  auto noRate = post("/inventario/editor/afectacion", exonerated);
  EXPECT_FALSE(has(noRate, "Tasa IGV (%)"));
  EXPECT_TRUE(has(noRate, "name=\"product_tax\" value=\"0\""));
  for (auto& [k, v] : exonerated) {
    if (k == "idtipoafectacion") v = "10";
    if (k == "product_tax") v = "0";
  }
  // Back to affectation 10 with a rate of 0 sent, the rate select comes back with 18 chosen.
  EXPECT_TRUE(has(post("/inventario/editor/afectacion", exonerated), "<option value=\"18\" selected>"));

  // Prices follow the currency at the day's rate (venta 3.719 in the sandbox).
  auto prices = productFields("Whisky");
  for (auto& [k, v] : prices) {
    if (k == "product_currency") v = "USD";
    if (k == "product_price") v = "10.00";
    if (k == "fproduct_price") v = "";
    if (k == "preciomin") v = "0";
  }
  // moneda_actual is the currency the prices are in now, while product_currency is the one chosen.
  // Both differ here, so a conversion is asked for.
  prices.emplace_back("moneda_actual", "PEN");
  // 10.00 / 3.719 = 2.68889…, which is shown at four decimals (step 0.0001) as 2.6889. The price
  // label switches to "$".
  auto converted = post("/inventario/editor/moneda", prices);
  EXPECT_NE(notices(converted).find("Precios convertidos a USD con T.C. 3.719"), std::string::npos)
      << notices(converted);
  EXPECT_TRUE(has(converted,
                  "name=\"product_price\" type=\"number\" step=\"0.0001\" min=\"0\" class=\"mono\" value=\"2.6889\""));
  EXPECT_TRUE(has(converted, "Precio Venta * ($)"));
  EXPECT_TRUE(has(converted, "name=\"moneda_actual\" value=\"USD\""));

  // Nothing above 0: only the currency changes, no rate is asked.
  auto empty = productFields("Whisky");
  // With every price empty there is nothing to convert: no notice is shown, but moneda_actual
  // still follows to USD.
  for (auto& [k, v] : empty) {
    if (k == "product_currency") v = "USD";
    if (k == "product_price" || k == "fproduct_price" || k == "preciomin") v = "";
  }
  empty.emplace_back("moneda_actual", "PEN");
  auto plain = post("/inventario/editor/moneda", empty);
  EXPECT_EQ(notices(plain), "");
  EXPECT_TRUE(has(plain, "name=\"moneda_actual\" value=\"USD\""));
}

// Codes 11 to 17 (withdrawals, bonuses, IVAP) are taxed kinds a product may be registered with.
TEST_F(Screens, EditorOffersTheTaxedWithdrawalCodes) {
  // Each of codes 11 to 17 appears as an option labelled "NN - Gravado - …".
  signIn("dueno");
  auto dialog = get("/inventario/editor");
  for (const char* code : {"11", "12", "13", "14", "15", "16", "17"})
    EXPECT_TRUE(has(dialog, "<option value=\"" + std::string(code) + "\">" + code + " - Gravado - ")) << code;

  auto fields = productFields("Canasta navideña de regalo");
  for (auto& [k, v] : fields)
    if (k == "idtipoafectacion") v = "13";
  // Code 13 redraws without a rate field.
  auto redrawn = post("/inventario/editor/afectacion", fields);
  EXPECT_TRUE(has(redrawn, "<option value=\"13\" selected>13 - Gravado - Retiro</option>"));
  EXPECT_FALSE(has(redrawn, "Tasa IGV (%)"));  // the sale takes the company's rate
  // product_tax is sent as 0, matching the redrawn form, before saving.
  for (auto& [k, v] : fields)
    if (k == "product_tax") v = "0";
  auto created = post("/inventario/editor/guardar", fields);
  EXPECT_NE(notices(created).find("Producto creado"), std::string::npos) << notices(created);
  // Reads the sandbox database directly to check the stored affectation and tax, since the list
  // does not show them.
  auto db = sandboxDb();
  SQLite::Statement stored(db, "SELECT idtipoafectacion, product_tax FROM products WHERE product_name = ?");
  stored.bind(1, "Canasta navideña de regalo");
  ASSERT_TRUE(stored.executeStep());
  EXPECT_EQ(stored.getColumn(0).getString(), "13");
  EXPECT_EQ(stored.getColumn(1).getString(), "0");
}

TEST_F(Screens, StockAdjustmentChangesTheStockShown) {
  signIn("dueno");
  // The dialog takes the name, current stock and unit from the query string instead of loading the
  // product.
  auto dialog = get("/inventario/ajuste?pid=6&nombre=Libro%20de%20cuentos%20infantiles&stock=6.00&unidad=NIU");
  EXPECT_TRUE(has(dialog, "Ajuste Manual de Stock"));
  EXPECT_EQ(textOf(dialog, "stock-adjustment-current"), "6.00 NIU");
  EXPECT_TRUE(has(
      dialog, "<option value=\"AJUSTE DE INVENTARIO\" selected>Ajuste de Inventario (Sobrantes/Faltantes)</option>"));
  EXPECT_TRUE(has(dialog, "PROCESAR AJUSTE"));

  Fields form{{"pid", "6"},      {"nombre", "Libro de cuentos infantiles"},
              {"stock", "6.00"}, {"unidad", "NIU"},
              {"type", "1"},     {"reason", "ERROR EN REGISTRO"}};
  auto zero = form;
  zero.emplace_back("qty", "0");
  // A quantity of 0 is refused, and the chosen reason stays selected. The list still shows 6.00,
  // so no adjustment was sent.
  auto refused = post("/inventario/ajuste", zero);
  EXPECT_TRUE(has(refused, "Ingrese una cantidad válida"));
  EXPECT_TRUE(has(refused, "<option value=\"ERROR EN REGISTRO\" selected>"));
  EXPECT_TRUE(has(search("cuentos"), "6.00 NIU"));  // nothing was sent

  auto entry = form;
  entry.emplace_back("qty", "10");
  // Type 1 with qty 10 adds to the stock: 6 + 10 = 16, and the badge changes from "Bajo" to
  // "Stock".
  auto done = post("/inventario/ajuste", entry);
  EXPECT_NE(notices(done).find("Stock ajustado y registrado en Kardex"), std::string::npos) << notices(done);
  EXPECT_TRUE(events(done).contains("qm:close-dialog"));
  auto more = search("cuentos");
  EXPECT_TRUE(has(more, "16.00 NIU"));
  EXPECT_TRUE(has(more, "catalog-badge\">Stock<"));

  // Type 2 takes 16 away from 16, leaving 0, which shows as "Sin Stock". The request carries only
  // pid, type, qty and reason.
  Fields exit{{"pid", "6"}, {"type", "2"}, {"qty", "16"}, {"reason", "PRODUCTO DAÑADO"}};
  EXPECT_NE(notices(post("/inventario/ajuste", exit)).find("Stock ajustado"), std::string::npos);
  EXPECT_TRUE(has(search("cuentos"), "Sin Stock"));
}

TEST_F(Screens, ProductDeletionAndAudit) {
  signIn("dueno");
  // The audit text escapes "<=" and carries a data-ask-ai prompt for the page.
  auto audit = get("/inventario/auditoria?q=&size=20");
  EXPECT_TRUE(has(audit, "Diagnóstico de Inventario con Brevik AI"));
  EXPECT_TRUE(has(audit, "Excelente control de existencias"));
  EXPECT_TRUE(has(audit, "producto(s) están en nivel crítico (&lt;= 10 unidades)."));
  EXPECT_TRUE(has(audit, "data-ask-ai=\"Hola Brevik AI, realiza una auditoría"));

  // Deleting fires qm:catalog-changed. A second delete of the same id reports "Producto no
  // encontrado" instead of failing silently.
  auto removed = post("/inventario/eliminar", {{"id", "9"}});
  EXPECT_NE(notices(removed).find("Producto eliminado"), std::string::npos);
  EXPECT_TRUE(events(removed).contains("qm:catalog-changed"));
  EXPECT_TRUE(has(search("envoltura"), "No se encontraron items"));
  EXPECT_NE(notices(post("/inventario/eliminar", {{"id", "9"}})).find("Producto no encontrado"), std::string::npos);
}

TEST_F(Screens, CategoriesCreateEditSearchAndDelete) {
  signIn("dueno");
  auto page = get("/categorias", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "Gestión de Categorías"));
  EXPECT_TRUE(has(page, "#1"));
  EXPECT_TRUE(has(page, "TÍTULO DE CATEGORÍA"));
  // The unaccented "libreria" finds "Librería" and leaves out "Bebidas", so category search also
  // ignores accents.
  EXPECT_TRUE(has(get("/categorias?q=libreria", true, target("categories-list")), "Librería"));
  EXPECT_FALSE(has(get("/categorias?q=libreria", true, target("categories-list")), "Bebidas"));

  EXPECT_TRUE(has(get("/categorias/formulario"), "Nueva Categoría"));
  // A blank title is refused.
  EXPECT_TRUE(has(post("/categorias/guardar", {{"title", "  "}}), "El título de la categoría es obligatorio"));
  auto created = post("/categorias/guardar", {{"title", "Congelados"}, {"extra", ""}});
  EXPECT_NE(notices(created).find("Categoría creada"), std::string::npos);
  EXPECT_TRUE(events(created).contains("qm:categories-changed"));
  auto listed = get("/categorias?q=congel", true, target("categories-list"));
  std::smatch id;
  ASSERT_TRUE(std::regex_search(listed.body, id, std::regex("id=\"category-([0-9]+)\"")));
  // An empty description is rendered as "-".
  EXPECT_TRUE(has(listed, "<td class=\"muted\">-</td>"));  // no description

  // The edit form is filled from query parameters, not loaded from the service.
  auto edit = get("/categorias/formulario?id=" + id[1].str() + "&title=Congelados&extra=");
  EXPECT_TRUE(has(edit, "Editar Categoría"));
  // "BEBIDAS" clashes with an existing title despite the case difference, and the refused form
  // keeps the typed title.
  auto duplicate = post("/categorias/guardar", {{"id", id[1].str()}, {"title", "BEBIDAS"}, {"extra", "x"}});
  EXPECT_TRUE(has(duplicate, "Ya existe una categoría con ese título"));
  EXPECT_TRUE(has(duplicate, "value=\"BEBIDAS\""));
  auto updated = post("/categorias/guardar",
                      {{"id", id[1].str()}, {"title", "Congelados y helados"}, {"extra", "Cadena de frío"}});
  EXPECT_NE(notices(updated).find("Categoría actualizada"), std::string::npos);
  EXPECT_TRUE(has(get("/categorias?q=helados", true, target("categories-list")), "Cadena de frío"));

  // A category with products stays.
  EXPECT_NE(notices(post("/categorias/eliminar", {{"id", "2"}})).find("producto(s)"), std::string::npos);
  // The category just created has no products, so it can be deleted, unlike category 2.
  auto removed = post("/categorias/eliminar", {{"id", id[1].str()}});
  EXPECT_NE(notices(removed).find("Categoría eliminada"), std::string::npos);
  EXPECT_TRUE(has(get("/categorias?q=helados", true, target("categories-list")), "No se encontraron categorías"));
}

TEST_F(Screens, QuickFormCreatesFromAPurchaseLine) {
  signIn("dueno");
  json line{{"desc", "Bonito entero fresco"}, {"price", "6.50"}};
  // The purchase line's desc and price fill the quick form's name and purchase cost.
  auto dialog = get(quickProductUrl("prueba", line, "1"));
  ASSERT_EQ(dialog.status, 200);
  EXPECT_TRUE(has(dialog, "Nuevo Producto / Materia Prima"));
  EXPECT_TRUE(has(dialog, "value=\"Bonito entero fresco\""));
  EXPECT_TRUE(has(dialog, "Costo de Compra (S/)"));
  EXPECT_TRUE(has(dialog, "value=\"6.50\""));
  EXPECT_TRUE(has(dialog, "placeholder=\"Ej. Pescado Bonito Entero\""));
  // The quick form for goods offers no service unit.
  EXPECT_FALSE(has(dialog, "Servicio (ZZ)"));

  Fields form{{"tipo", "P"},
              {"product_name", "Bonito entero fresco"},
              {"idtipoexistencia", "02"},
              {"product_cat", "2"},
              {"product_currency", "PEN"},
              {"moneda_actual", "PEN"},
              {"fproduct_price", "6.50"},
              {"product_price", "9.00"},
              {"unit", "KGM"},
              {"idtipoafectacion", "20"},
              {"product_tax", "0"},
              {"codigosunat", ""},
              {"product_warehouse", "1"},
              {"product_code", "MP-BON"},
              {"loc", "1"}};
  // Refreshing with this form relabels the cost as a production cost that production orders keep
  // up to date.
  auto produced = post("/inventario/rapido/prueba/refrescar", form);
  EXPECT_TRUE(has(produced, "Costo de Producción (S/)"));
  EXPECT_TRUE(has(produced, "* Se actualizará con cada orden de producción"));
  auto service = form;
  for (auto& [k, v] : service)
    if (k == "tipo") v = "S";
  // Unlike the full editor, the quick form keeps the product code when switching to a service.
  auto switched = post("/inventario/rapido/prueba/tipo", service);
  EXPECT_TRUE(has(switched, "name=\"product_code\" value=\"MP-BON\""));  // the quick form keeps codes
  EXPECT_TRUE(has(switched, "Ej. Servicio de Mantenimiento / Consultoría"));

  // The save answers at the action's target, closes the dialog and hands the created product, pid
  // included, to onSaved.
  auto done = post("/inventario/rapido/prueba/guardar", form);
  EXPECT_NE(notices(done).find("Producto creado"), std::string::npos) << notices(done) << done.body;
  EXPECT_EQ(done.header("HX-Retarget"), "#test-product");
  EXPECT_TRUE(events(done).contains("qm:close-dialog"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["product_name"], "Bonito entero fresco");
  EXPECT_FALSE(qm::textOf((*saved)["pid"]).empty());
  EXPECT_TRUE(has(search("bonito"), "Bonito entero fresco"));
}

TEST_F(Screens, QuickFormRefusesABadDefinition) {
  QuickProductAction none;
  // A definition with nothing set is refused.
  EXPECT_FALSE(registerQuickProduct(*engine, "sin-accion", none));
  QuickProductAction action;
  action.target = "#x";
  action.onSaved = [](Ctx&, const json&) { return http::Response::html(""); };
  // Also refused: a name with a space and capitals, even with a target and onSaved.
  EXPECT_FALSE(registerQuickProduct(*engine, "Con Espacios", action));
  action.onClose = [](Ctx&) { return http::Response::html(""); };
  // The "sin-destino" name is refused even with onClose added.
  EXPECT_FALSE(registerQuickProduct(*engine, "sin-destino", action));
}

TEST_F(OfflineScreens, WithoutNetworkTheDesktopListsItsCopy) {
  signIn("dueno");
  // Reporting the service unreachable makes the desktop list its local copy.
  engine->serviceHub().report(false);
  auto page = get("/inventario", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "id=\"catalog-offline\""));
  EXPECT_EQ(textOf(page, "catalog-total"), "3");
  // The copy holds no stock value, so the total value is S/ 0.00.
  EXPECT_EQ(textOf(page, "catalog-value"), "S/ 0.00");  // the copy knows no stock value
  EXPECT_TRUE(has(page, "Almacén guardado"));           // the warehouse filter from the copy
  EXPECT_FALSE(has(page, "Categorías faltantes"));
  EXPECT_TRUE(has(page, "4.00 NIU"));

  // A mixed-case, unaccented query finds the accented name and filters out the other product.
  auto found = search("CAFE altura");
  EXPECT_TRUE(has(found, "Café de altura 250 g"));
  EXPECT_FALSE(has(found, "Té verde x 25"));
  EXPECT_EQ(textOf(found, "catalog-footer"), "Mostrando 1 de 1 productos");
  // A short word and a long one together.
  auto mixed = search("te verde");
  EXPECT_TRUE(has(mixed, "Té verde x 25"));

  // The editor's categories and units come from the local tables: the first saved category is
  // preselected, and KGM is offered.
  auto editor = get("/inventario/editor");
  EXPECT_TRUE(has(editor, "<option value=\"1\" selected>Abarrotes guardados</option>"));
  EXPECT_TRUE(has(editor, "<option value=\"KGM\">KILOGRAMO (KGM)</option>"));
}

}  // namespace qm::catalog
