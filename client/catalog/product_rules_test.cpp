/*
 * Exercises the catalog rules with GoogleTest, feeding fixed JSON answers, tax bases and form
 * fields into each group of rules and comparing the text or numbers they give back. Most tests
 * loop over a case table and stream the row's inputs into each failure message, so a broken row
 * can be told apart. No state is shared: each test builds its own ProductForm or JSON, and the one
 * helper turns decimal text into a Decimal for the expected values.
 */
#include "client/catalog/product_rules.hpp"

#include <gtest/gtest.h>

namespace qm::catalog {
namespace {

using nlohmann::json;

// Expected amounts compare as Decimal rather than as text, so "3.70" and "3.7" are the same value
// here.
Decimal dec(const char* text) {
  return Decimal::parse(text).value();
}

TEST(ProductRules, NewProductTakesTheCompanyDefaults) {
  struct Case {
    TaxBasis tax;
    std::string sessionCurrency, affectation, rate, sunat, currency;
  };
  // Each row holds the company's tax basis, the session currency, then the expected affectation,
  // rate, SUNAT code and catalog currency. Row three has rate 0, so "10" falls back to 18; "17" is
  // not one of 10, 20, 30 or 40, so it becomes "10" with 18; "€" is not a catalog currency and
  // maps to PEN.
  const Case cases[] = {
      {{"10", dec("18"), "01010101"}, "S/", "10", "18", "01010101", "PEN"},
      {{"10", dec("10"), ""}, "US$", "10", "10", "0101", "USD"},
      {{"10", dec("0"), ""}, "PEN", "10", "18", "0101", "PEN"},  // no rate above 0: 18
      {{"20", dec("18"), ""}, "S/", "20", "0", "0101", "PEN"},
      {{"40", dec("18"), ""}, "S/", "40", "0", "0101", "PEN"},
      {{"17", dec("18"), ""}, "€", "10", "18", "0101", "PEN"},  // not offered: "10"; euros are not a catalog currency
  };
  for (const auto& c : cases) {
    // Category "4" is handed in, warehouse "" is not, so the warehouse falls back to "1".
    auto f = newProduct(c.tax, c.sessionCurrency, "4", "");
    EXPECT_EQ(f.affectation, c.affectation) << c.tax.affectation;
    EXPECT_EQ(f.rate, c.rate) << c.tax.affectation;
    EXPECT_EQ(f.sunatCode, c.sunat);
    EXPECT_EQ(f.currency, c.currency) << c.sessionCurrency;
    EXPECT_EQ(f.category, "4");
    EXPECT_EQ(f.warehouse, "1");  // none loaded
    EXPECT_EQ(f.kind, "P");
    EXPECT_EQ(f.unit, "NIU");
    EXPECT_EQ(f.codeType, "EAN13");
    EXPECT_EQ(f.stockType, "01");
    EXPECT_EQ(f.alert, "1");
    EXPECT_EQ(f.initialQty, "0");
    EXPECT_EQ(f.taxIncluded, "0");
    EXPECT_TRUE(f.price.empty());
  }
}

TEST(ProductRules, ListedProductOpensWithItsValuesOrTheFallbacks) {
  TaxBasis tax{"10", dec("18"), "01010101"};
  // The listed names differ from the record's (pcat, qty, warehouse, taxrate, precio_min), and
  // values mix JSON numbers and strings: pid 7 and warehouse 2 come out as "7" and "2",
  // product_price 5.9 as "5.9", while taxrate "18.00" becomes "18".
  auto full = json::parse(R"({"pid": 7, "product_name": "Cuaderno A4", "tipo": "P", "marca": "Escolar", "pcat": "5",
    "product_code": "P0007", "barcode": "7759991000072", "code_type": "CODE128", "unit": "BX", "qty": "40.000",
    "warehouse": 2, "product_currency": "USD", "fproduct_price": "3.50", "product_price": 5.9, "precio_min": "5.50",
    "precio_2": "5.70", "taxrate": "18.00", "tax_inc": 1, "idtipoafectacion": "10", "codigosunat": "14111500",
    "idtipoexistencia": "03", "alert": "5", "peso": "0.400", "image": "prod_1_abc.png"})");
  // The record's own "USD" wins over the session's "S/".
  auto f = openedProduct(full, tax, "S/");
  EXPECT_EQ(f.pid, "7");
  EXPECT_EQ(f.category, "5");
  EXPECT_EQ(f.warehouse, "2");
  EXPECT_EQ(f.price, "5.9");
  EXPECT_EQ(f.minPrice, "5.50");
  EXPECT_EQ(f.rate, "18");  // "18.00" matches the editor's choice
  EXPECT_EQ(f.taxIncluded, "1");
  EXPECT_EQ(f.currency, "USD");
  EXPECT_EQ(f.unit, "BX");
  EXPECT_EQ(f.codeType, "CODE128");
  EXPECT_EQ(f.stockType, "03");
  EXPECT_EQ(f.initialQty, "40.000");
  EXPECT_EQ(f.image, "prod_1_abc.png");
  EXPECT_TRUE(f.editing());

  // An empty precio_min counts as missing, so the minimum takes the price "12"; "default.png"
  // reads as no image.
  auto bare = openedProduct(json{{"pid", "9"},
                                 {"product_name", "Sin datos"},
                                 {"product_price", "12"},
                                 {"image", "default.png"},
                                 {"precio_min", ""}},
                            tax, "S/");
  EXPECT_EQ(bare.category, "1");
  EXPECT_EQ(bare.warehouse, "1");
  EXPECT_EQ(bare.minPrice, "12");  // the sale price
  EXPECT_EQ(bare.cost, "0");
  EXPECT_EQ(bare.rate, "18");
  EXPECT_EQ(bare.initialQty, "0");
  EXPECT_EQ(bare.unit, "NIU");
  EXPECT_EQ(bare.kind, "P");
  EXPECT_EQ(bare.codeType, "EAN13");
  EXPECT_EQ(bare.stockType, "01");
  EXPECT_EQ(bare.alert, "1");
  EXPECT_EQ(bare.affectation, "10");
  EXPECT_EQ(bare.sunatCode, "01010101");
  EXPECT_EQ(bare.taxIncluded, "0");
  EXPECT_EQ(bare.currency, "PEN");
  EXPECT_EQ(bare.image, "");  // "default.png" means none
  // With neither price nor minimum the minimum is "0"; with an empty company SUNAT code the
  // fallback is "0101".
  EXPECT_EQ(openedProduct(json{{"pid", "9"}}, TaxBasis{"10", dec("18"), ""}, "S/").minPrice, "0");
  EXPECT_EQ(openedProduct(json{{"pid", "9"}}, TaxBasis{"10", dec("18"), ""}, "S/").sunatCode, "0101");
}

TEST(ProductRules, RecordFieldsCarryPidImageAndStockOnlyWhereTheyBelong) {
  // A default form has no pid, so productFields leaves out pid and image, but as a good it still
  // sends the default stock "0" and warehouse "1".
  ProductForm good;
  good.name = "Arroz";
  good.price = "4.50";
  auto created = productFields(good);
  EXPECT_FALSE(created.contains("pid"));
  EXPECT_FALSE(created.contains("image"));
  EXPECT_EQ(created["product_qty"], "0");
  EXPECT_EQ(created["product_warehouse"], "1");
  EXPECT_EQ(created["product_price"], "4.50");

  // A pid makes it an edit, which adds both pid and the stored image name.
  good.pid = "12";
  good.image = "prod_1_x.png";
  auto updated = productFields(good);
  EXPECT_EQ(updated["pid"], "12");
  EXPECT_EQ(updated["image"], "prod_1_x.png");  // kept when no new file comes

  // As a service the record drops product_qty and product_warehouse, and the unit turns to "ZZ".
  switchKind(good, "S");
  auto service = productFields(good);
  EXPECT_FALSE(service.contains("product_qty"));
  EXPECT_FALSE(service.contains("product_warehouse"));
  EXPECT_EQ(service["unit"], "ZZ");
}

TEST(ProductRules, KindSwitchClearsCodesAndDoesNotRestoreThem) {
  ProductForm f;
  f.code = "P0100";
  f.barcode = "7750000000017";
  f.stockType = "03";
  f.unit = "KGM";
  switchKind(f, "S");
  EXPECT_EQ(f.kind, "S");
  EXPECT_EQ(f.stockType, "00");
  EXPECT_EQ(f.unit, "ZZ");
  EXPECT_EQ(f.code, "");
  EXPECT_EQ(f.barcode, "");
  // Back to a good, stock type and unit return to "01" and "NIU", but the cleared codes stay
  // empty.
  switchKind(f, "P");
  EXPECT_EQ(f.kind, "P");
  EXPECT_EQ(f.stockType, "01");
  EXPECT_EQ(f.unit, "NIU");
  EXPECT_EQ(f.code, "");
  EXPECT_EQ(f.barcode, "");

  // The quick form keeps them.
  ProductForm q;
  q.code = "MP-01";
  q.barcode = "123";
  // keepCodes = true keeps code and barcode while unit and stock type still change.
  switchKind(q, "S", true);
  EXPECT_EQ(q.code, "MP-01");
  EXPECT_EQ(q.barcode, "123");
  EXPECT_EQ(q.unit, "ZZ");
}

TEST(ProductRules, AffectationChangeSetsTheRate) {
  struct Case {
    const char* affectation;
    const char* current;
    const char* company;
    const char* rate;
  };
  // "20", "30" and "40" always give "0". For "10", an empty or zero current rate takes the
  // company's (10 stays 10, 0 becomes 18), a chosen "10" is kept, and " 0 " counts as zero, so 18
  // applies.
  const Case cases[] = {
      {"20", "18", "18", "0"},   {"30", "10", "18", "0"}, {"40", "", "18", "0"},    {"10", "", "18", "18"},
      {"10", "0", "10", "10"},   {"10", "0", "0", "18"},  {"10", "10", "18", "10"},  // a chosen rate is kept
      {"10", " 0 ", "18", "18"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rateAfterAffectation(c.affectation, c.current, dec(c.company)), c.rate)
        << c.affectation << " " << c.current << " " << c.company;
}

TEST(ProductRules, StockBadgeByKindAndQuantity) {
  struct Case {
    const char* kind;
    const char* qty;
    const char* label;
  };
  // The bounds: 0 and below are "Sin Stock", up to 10 inclusive "Bajo", 10.01 already "Stock"; a
  // service shows "Servicio" whatever its quantity.
  const Case cases[] = {
      {"P", "0", "Sin Stock"}, {"P", "-3", "Sin Stock"}, {"P", "0.01", "Bajo"},  {"P", "10", "Bajo"},
      {"P", "10.01", "Stock"}, {"P", "250", "Stock"},    {"S", "0", "Servicio"}, {"S", "500", "Servicio"},
  };
  for (const auto& c : cases) EXPECT_EQ(stockBadge(c.kind, dec(c.qty)).label, c.label) << c.kind << " " << c.qty;
}

TEST(ProductRules, StockZeroKeepsGoodsWithoutStock) {
  // Stock given as text "0.000", as the number -2, or missing altogether all count as out of
  // stock; a service at 0 does not.
  EXPECT_TRUE(outOfStock(json{{"tipo", "P"}, {"qty", "0.000"}}));
  EXPECT_TRUE(outOfStock(json{{"tipo", "P"}, {"qty", -2}}));
  EXPECT_TRUE(outOfStock(json{{"tipo", "P"}}));
  EXPECT_FALSE(outOfStock(json{{"tipo", "P"}, {"qty", "0.5"}}));
  EXPECT_FALSE(outOfStock(json{{"tipo", "S"}, {"qty", "0"}}));
}

TEST(ProductRules, PagerWindowShowsAtMostFivePages) {
  struct Case {
    long long total;
    int size, page, pages, first, last;
  };
  // Traced for 200 rows of 20 (10 pages): page 5 gives first 3, last 7; page 9 gives first 7, last
  // min(10, 11) = 10, then first max(1, 6) = 6. Page 99 is held to 10 and gives the same window; 0
  // rows still make one page.
  const Case cases[] = {
      {0, 20, 1, 1, 1, 1},     {20, 20, 1, 1, 1, 1},     {21, 20, 1, 2, 1, 2},
      {200, 20, 1, 10, 1, 5},  {200, 20, 2, 10, 1, 5},   {200, 20, 5, 10, 3, 7},
      {200, 20, 9, 10, 6, 10}, {200, 20, 10, 10, 6, 10}, {200, 20, 99, 10, 6, 10},  // past the end: the last page
      {120, 50, 3, 3, 1, 3},
  };
  for (const auto& c : cases) {
    auto w = pageWindow(c.total, c.size, c.page);
    EXPECT_EQ(w.pages, c.pages) << c.total << "/" << c.size << " p" << c.page;
    EXPECT_EQ(w.first, c.first) << c.total << "/" << c.size << " p" << c.page;
    EXPECT_EQ(w.last, c.last) << c.total << "/" << c.size << " p" << c.page;
  }
  // Only 50 and 100 are taken as asked; 25 and 0 fall back to 20.
  EXPECT_EQ(catalogPageSize(50), 50);
  EXPECT_EQ(catalogPageSize(100), 100);
  EXPECT_EQ(catalogPageSize(25), 20);
  EXPECT_EQ(catalogPageSize(0), 20);
}

TEST(ProductRules, InventoryValueByCurrency) {
  struct Case {
    const char* answer;
    const char* text;
  };
  // The per-currency map prints with symbols, thousands grouping and two decimals, joined by the
  // separator; a lone total_value goes under the session currency; an empty map or an answer with
  // neither key shows "S/ 0.00".
  const Case cases[] = {
      {R"({"total_value_by_currency": {"PEN": "1234.5", "USD": 88}})", "S/ 1,234.50 · $ 88.00"},
      {R"({"total_value": "350.25"})", "S/ 350.25"},
      {R"({"total_value_by_currency": {}})", "S/ 0.00"},
      {R"({"data": []})", "S/ 0.00"},  // offline: nothing known
  };
  for (const auto& c : cases)
    EXPECT_EQ(valueText(valueByCurrency(json::parse(c.answer), "S/"), "S/", " · "), c.text) << c.answer;
  // With "USD" as session currency, a plain total_value of 10 prints as "$ 10.00".
  EXPECT_EQ(valueText(valueByCurrency(json::parse(R"({"total_value": 10})"), "USD"), "USD", " · "), "$ 10.00");
}

TEST(ProductRules, RateIsTheFirstFiniteValueAboveZero) {
  struct Case {
    const char* answer;
    const char* rate;  // "" none
  };
  // Row one takes venta before compra. Row two skips venta 0 and the non-number sell_price for
  // sale_price 3.8. Row three skips venta -1 and takes buy_price "3.70" before price. Rows four
  // and five take the top level when data holds no rate; "NaN" is not finite; an array answer
  // yields nothing.
  const Case cases[] = {
      {R"({"data": {"compra": "3.712", "venta": "3.719"}})", "3.719"},
      {R"({"data": {"venta": "0", "sell_price": "abc", "sale_price": 3.8}})", "3.8"},
      {R"({"data": {"venta": -1, "buy_price": "3.70", "price": "3.9"}})", "3.7"},
      {R"({"compra": "3.75"})", "3.75"},                        // at the top level
      {R"({"data": {"moneda": "USD"}, "price": 3.6})", "3.6"},  // data without one
      {R"({"data": {"venta": "NaN"}})", ""},
      {R"({"message": "sin tipo"})", ""},
      {R"([3.7])", ""},
  };
  for (const auto& c : cases) {
    auto rate = pickRate(json::parse(c.answer));
    // An empty expected text means no rate should be found.
    if (*c.rate == '\0')
      EXPECT_FALSE(rate) << c.answer;
    else
      EXPECT_EQ(rate, dec(c.rate)) << c.answer;
  }
}

TEST(ProductRules, PricesConvertWithFourDecimals) {
  struct Case {
    const char* text;
    const char* rate;
    const char* to;
    const char* out;
  };
  // Traced: 10 / 3.75 = 2.6666… gives 2.6667; 2.6667 × 3.75 = 10.000125 gives 10.0001; 100 / 3.719
  // = 26.88894… gives 26.8889. Empty and "abc" come back unchanged, and 0.00005 rounds half up to
  // 0.0001.
  const Case cases[] = {
      {"10.00", "3.75", "USD", "2.6667"}, {"2.6667", "3.75", "PEN", "10.0001"}, {"10", "3.719", "PEN", "37.1900"},
      {"100", "3.719", "USD", "26.8889"}, {"0", "3.75", "USD", "0.0000"},       {"", "3.75", "USD", ""},
      {"abc", "3.75", "USD", "abc"},      {"0.00005", "1", "USD", "0.0001"},  // half up, once
  };
  for (const auto& c : cases) EXPECT_EQ(convertPrice(c.text, dec(c.rate), c.to), c.out) << c.text << " " << c.to;

  ProductForm f;
  f.currency = "PEN";
  // A fresh form leaves all six prices empty, and "0" or "0.00" are not above zero either, so no
  // rate is asked for.
  EXPECT_FALSE(hasPriceAboveZero(f));  // nothing above 0: no rate needed
  f.cost = "0";
  f.price = "0.00";
  EXPECT_FALSE(hasPriceAboveZero(f));
  f.price4 = "1";
  EXPECT_TRUE(hasPriceAboveZero(f));
  f.price = "10.00";
  f.minPrice = "x";
  // price4 "1" / 3.75 = 0.2666… gives "0.2667"; cost "0" becomes "0.0000"; the non-number minimum
  // "x" and the empty price2 stay as they are.
  convertPrices(f, "USD", dec("3.75"));
  EXPECT_EQ(f.currency, "USD");
  EXPECT_EQ(f.price, "2.6667");
  EXPECT_EQ(f.cost, "0.0000");
  EXPECT_EQ(f.minPrice, "x");
  EXPECT_EQ(f.price2, "");
  EXPECT_EQ(f.price4, "0.2667");
  // The rate prints without trailing zeros, so "3.750" shows as "3.75".
  EXPECT_EQ(conversionNotice("USD", dec("3.750")), "Precios convertidos a USD con T.C. 3.75");
}

TEST(ProductRules, QuickFormFillsFromAPurchaseLineOrAProduct) {
  TaxBasis tax{"20", dec("18"), "01010101"};
  // From a purchase line, desc gives the name and price the cost; qty is ignored, so initialQty
  // stays "0". The company's affectation 20 gives rate "0".
  auto line = quickProduct(json{{"desc", "Bonito entero"}, {"price", "6.50"}, {"qty", "40"}}, tax, "S/", "2", "1");
  EXPECT_EQ(line.name, "Bonito entero");
  EXPECT_EQ(line.cost, "6.50");
  EXPECT_EQ(line.initialQty, "0");    // the purchase brings the stock, not the form
  EXPECT_EQ(line.affectation, "20");  // not given: the company's
  EXPECT_EQ(line.rate, "0");
  EXPECT_EQ(line.sunatCode, "01010101");
  EXPECT_FALSE(line.editing());

  // A given "10" overrides the company's 20 and takes the company rate 18; tipo "S" switches the
  // unit to "ZZ" but keeps the product code.
  auto given =
      quickProduct(json{{"descripcion", "Hielo"}, {"idtipoafectacion", "10"}, {"tipo", "S"}, {"product_code", "HL-1"}},
                   tax, "S/", "2", "1");
  EXPECT_EQ(given.name, "Hielo");
  EXPECT_EQ(given.affectation, "10");
  EXPECT_EQ(given.rate, "18");
  EXPECT_EQ(given.unit, "ZZ");
  EXPECT_EQ(given.code, "HL-1");

  // product_name wins over desc, and fproduct_price wins over price.
  auto named = quickProduct(json{{"product_name", "Sal"}, {"desc", "otra"}, {"fproduct_price", "1.2"}, {"price", "9"}},
                            tax, "S/", "", "");
  EXPECT_EQ(named.name, "Sal");
  EXPECT_EQ(named.cost, "1.2");

  // With a pid the record opens for editing, and the expected cost "1.60" comes from the price
  // field handed in.
  auto product = quickProduct(json{{"pid", 3}, {"product_name", "Gaseosa"}, {"price", "1.60"}}, tax, "S/", "2", "1");
  EXPECT_TRUE(product.editing());
  EXPECT_EQ(product.cost, "1.60");
  EXPECT_EQ(product.name, "Gaseosa");
}

TEST(ProductRules, StockAuditOfTheLoadedPage) {
  // A and B (0 and -1) are out of stock, C and D (4.5 and 10) critical, E at 10.5 neither, and the
  // service S is left out.
  auto rows = json::parse(R"([
    {"product_name": "A", "tipo": "P", "qty": "0"}, {"product_name": "B", "tipo": "P", "qty": "-1"},
    {"product_name": "C", "tipo": "P", "qty": "4.5"}, {"product_name": "D", "tipo": "P", "qty": "10"},
    {"product_name": "E", "tipo": "P", "qty": "10.5"}, {"product_name": "S", "tipo": "S", "qty": "0"}])");
  auto audit = auditStock(rows);
  EXPECT_EQ(audit.outOfStock, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(audit.critical.size(), 2u);
  EXPECT_EQ(audit.critical[0].first, "C");

  // The prompt is expected to carry the total 57, the out-of-stock count with names, the critical
  // goods with plain quantities, and the values joined by " + ".
  auto prompt = auditPrompt(57, audit, {"S/ 1,200.00", "$ 50.00"});
  EXPECT_TRUE(prompt.starts_with("Hola Brevik AI, realiza una auditoría y análisis inteligente de mi inventario:"));
  EXPECT_NE(prompt.find("57"), std::string::npos);
  EXPECT_NE(prompt.find("2 (A, B)"), std::string::npos);
  EXPECT_NE(prompt.find("C (4.5 un), D (10 un)"), std::string::npos);
  EXPECT_NE(prompt.find("S/ 1,200.00 + $ 50.00"), std::string::npos);

  auto panel = auditPanel(audit);
  ASSERT_EQ(panel.alerts.size(), 2u);
  EXPECT_EQ(panel.alerts[0], "Alerta de Quiebre de Stock: Tienes 2 producto(s) en Stock 0 (Agotados completamente).");
  EXPECT_EQ(panel.alerts[1], "Atención: 2 producto(s) están en nivel crítico (<= 10 unidades).");
  // The expected first recommendation names A, B and C.
  EXPECT_EQ(panel.recommendations[0], "Prioriza generar Órdenes de Compra urgentes para: A, B, C.");
  EXPECT_EQ(panel.questions.size(), 2u);

  // With nothing out of stock or critical, the panel gives one reassuring alert and one
  // recommendation.
  auto calm = auditPanel(auditStock(json::parse(R"([{"product_name": "E", "tipo": "P", "qty": "50"}])")));
  EXPECT_EQ(calm.alerts,
            (std::vector<std::string>{
                "Excelente control de existencias: No se detectan productos en Stock 0 en la vista actual."}));
  EXPECT_EQ(calm.recommendations.size(), 1u);  // only the reorder advice
}

TEST(ProductRules, AdjustmentQuantityMustBeAboveZero) {
  // Blank, zero, negative, non-numeric and comma-decimal text are all refused with the same
  // message.
  for (const char* bad : {"", " ", "0", "0.00", "-5", "abc", "1,5"}) {
    auto qty = adjustmentQuantity(bad);
    ASSERT_FALSE(qty) << bad;
    EXPECT_EQ(qty.error(), "Ingrese una cantidad válida") << bad;
  }
  // Surrounding spaces are trimmed before " 2.5 " is read.
  EXPECT_EQ(adjustmentQuantity(" 2.5 ").value(), dec("2.5"));
  EXPECT_EQ(adjustmentReasons().front().value, "AJUSTE DE INVENTARIO");
  EXPECT_EQ(adjustmentReasons().size(), 5u);
}

TEST(ProductRules, CategoriesFilterByTitleIgnoringAccents) {
  auto list =
      json::parse(R"([{"id": 1, "title": "Librería"}, {"id": 2, "title": "Bebidas"}, {"id": 3, "title": "LIBROS"}])");
  // "libreria" finds "Librería" despite the accent but not "LIBROS"; " LIBR " is trimmed and
  // case-folded and finds both; a blank query returns all three.
  EXPECT_EQ(categoriesMatching(list, "libreria").size(), 1u);
  EXPECT_EQ(categoriesMatching(list, " LIBR ").size(), 2u);
  EXPECT_EQ(categoriesMatching(list, "").size(), 3u);
  EXPECT_EQ(categoriesMatching(list, "zzz").size(), 0u);
}

}  // namespace
}  // namespace qm::catalog
