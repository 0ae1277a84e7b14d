#include "sandbox/catalog/catalog_operations.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "client/shared/money.hpp"
#include "sandbox/catalog/catalog_text.hpp"
#include "sandbox/catalog/stock_ledger.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

namespace {

using testing::json;
using testing::messageOf;
using testing::rest;
using testing::statusOf;
using Json = nlohmann::json;

// Seeded: Aceite vegetal 1 L (pid 1) holds 48.000 in the main warehouse (1) and 24.000 in the
// north one (2); Café instantáneo 180 g (barcode 7759991000126) 14.000 in the main one; Whisky
// (USD, cost 22.00) 4.000 in the main one; Delivery a domicilio (pid 8) is a service.
constexpr std::int64_t kOil = 1;
constexpr std::int64_t kDelivery = 8;
constexpr std::int64_t kMainWarehouse = 1;
constexpr std::int64_t kNorthWarehouse = 2;
constexpr std::int64_t kGroceries = 2;  // "Abarrotes"

constexpr std::int64_t kOtherCompany = 2;
constexpr std::int64_t kOtherBranch = 20;
constexpr std::int64_t kOtherWarehouse = 200;
constexpr std::int64_t kOtherCategory = 200;
constexpr const char* kOtherCompanySql = R"sql(
INSERT INTO companies(id, ruc, razon_social, ncomercial) VALUES (2, '20999888772', 'Otra Empresa S.A.C.', 'Otra');
INSERT INTO locations(id, idempresa, name, codlocal, is_main) VALUES (20, 2, 'Sede Otra', '0000', 1);
INSERT INTO warehouses(id, idempresa, loc_id, title) VALUES (200, 2, 20, 'Almacén Otra');
INSERT INTO categories(id, idempresa, title) VALUES (200, 2, 'Ajena');
INSERT INTO company_tax_defaults(idempresa) VALUES (2);
INSERT INTO users(id, username, email, password_hash, name) VALUES (9, 'otro', 'otro@x.test', '', 'Otro');
INSERT INTO company_users(user_id, idempresa, roleid, is_owner) VALUES (9, 2, 7, 1);
)sql";

// A 1x1 transparent PNG.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae\x42\x60\x82",
    67);

using Fields = std::vector<std::pair<std::string, std::string>>;

struct CatalogTest : ::testing::Test {
  testing::TestSandbox sandbox{sandboxParts(registerCatalogOperations)};
  std::string owner, cashier, other;

  CatalogTest() {
    sandbox.exec(kOtherCompanySql);
    owner = sandbox.signIn(demo::kOwnerUserId, demo::kCompanyId, demo::kMainBranchId);
    cashier = sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId);
    other = sandbox.signIn(9, kOtherCompany, kOtherBranch);
  }

  std::int64_t count(const std::string& sql) { return sandbox.one(sql)["n"].get<std::int64_t>(); }

  // Multipart, as the product editor sends it; `image` travels as a file part.
  httplib::Result send(const std::string& op, const std::string& token, const Fields& fields,
                       const std::string& image = "", const std::string& imageName = "foto.png") {
    httplib::MultipartFormDataItems items;
    for (const auto& [name, value] : fields) items.push_back({name, value, "", ""});
    if (!image.empty()) items.push_back({"image", image, imageName, "application/octet-stream"});
    return sandbox.postMultipart(op, token, items);
  }
  Json products(const std::string& token, const httplib::Params& query) {
    return json(sandbox.get("/products", token, query));
  }
  std::vector<std::string> names(const std::string& search) {
    std::vector<std::string> out;
    auto answer = products(owner, {{"search_text", search}, {"limit", "50"}});
    for (const auto& p : answer["data"]) out.push_back(p["product_name"]);
    return out;
  }
  std::string stock(std::int64_t pid, std::int64_t warehouse) {
    auto row = sandbox.one("SELECT qty FROM product_stock WHERE pid = " + std::to_string(pid) +
                           " AND warehouse_id = " + std::to_string(warehouse));
    return row.is_null() ? "none" : row["qty"].get<std::string>();
  }
  // Every stored quantity equals the sum of its movements, and the last balance.
  void expectLedgerAddsUp() {
    for (const auto& row : sandbox.rows("SELECT pid, warehouse_id, qty FROM product_stock")) {
      Decimal sum;
      auto moves = sandbox.rows("SELECT qty, balance FROM stock_movements WHERE pid = " + row["pid"].dump() +
                                " AND warehouse_id = " + row["warehouse_id"].dump() + " ORDER BY id");
      for (const auto& m : moves) sum += Decimal::parse(m["qty"].get<std::string>()).value();
      EXPECT_EQ(catalog::quantityText(sum), row["qty"]) << "pid " << row["pid"] << " warehouse " << row["warehouse_id"];
      if (!moves.empty()) {
        EXPECT_EQ(moves.back()["balance"], row["qty"]);
      }
    }
  }
};

const Fields kNewProduct{{"product_name", "Chocolate para taza 90 g"},
                         {"tipo", "P"},
                         {"marca", "Cacao del Cusco"},
                         {"product_cat", "2"},
                         {"product_code", "P0100"},
                         {"barcode", "7759991001000"},
                         {"code_type", "EAN13"},
                         {"unit", "NIU"},
                         {"product_currency", "PEN"},
                         {"fproduct_price", "2.8000"},
                         {"product_price", "3.9000"},
                         {"preciomin", "3.5000"},
                         {"tax_inc", "1"},
                         {"idtipoafectacion", "10"},
                         {"product_tax", "18"},
                         {"codigosunat", "50161500"},
                         {"idtipoexistencia", "01"},
                         {"alert", "5"},
                         {"product_qty", "12.5"},
                         {"peso", "0.090"},
                         {"product_warehouse", "1"}};

Fields with(Fields fields, const Fields& changes) {
  for (const auto& [name, value] : changes) {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
    if (it != fields.end())
      it->second = value;
    else
      fields.emplace_back(name, value);
  }
  return fields;
}

}  // namespace

// --- Products --------------------------------------------------------------------------------------

TEST_F(CatalogTest, CreateEditAndDeleteAProduct) {
  auto created = send("/inventory", owner, kNewProduct);
  ASSERT_EQ(statusOf(created), 200) << messageOf(created);
  EXPECT_EQ(messageOf(created), "Producto creado");
  auto product = json(created)["data"];
  auto pid = product["pid"].get<std::int64_t>();
  EXPECT_EQ(product["category_name"], "Abarrotes");
  EXPECT_EQ(product["product_price"], "3.90");
  EXPECT_EQ(product["precio_min"], "3.50");
  EXPECT_EQ(product["qty"], "12.500");
  EXPECT_EQ(product["warehouse"], kMainWarehouse);
  EXPECT_EQ(product["image"], "default.png");
  EXPECT_EQ(stock(pid, kMainWarehouse), "12.500");
  auto opening =
      sandbox.one("SELECT tipo, qty, balance, unit_cost FROM stock_movements WHERE pid = " + std::to_string(pid));
  EXPECT_EQ(opening, Json({{"tipo", "INICIAL"}, {"qty", "12.500"}, {"balance", "12.500"}, {"unit_cost", "2.80"}}));

  // The editor posts the whole record again with _method PUT; the initial stock is not editable.
  auto edited = send("/inventory", owner,
                     with(kNewProduct, {{"_method", "PUT"},
                                        {"pid", std::to_string(pid)},
                                        {"product_name", "Chocolate para taza 180 g"},
                                        {"product_price", "7.4990"},
                                        {"idtipoafectacion", "20"},
                                        {"product_qty", "99"},
                                        {"image", "default.png"}}));
  ASSERT_EQ(statusOf(edited), 200) << messageOf(edited);
  EXPECT_EQ(messageOf(edited), "Producto actualizado");
  product = json(edited)["data"];
  EXPECT_EQ(product["product_name"], "Chocolate para taza 180 g");
  EXPECT_EQ(product["product_price"], "7.499");
  EXPECT_EQ(product["taxrate"], "0");  // only taxed goods carry a rate
  EXPECT_EQ(product["qty"], "12.500");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements WHERE pid = " + std::to_string(pid)), 1);

  auto removed = sandbox.del("/inventory", owner, {{"id", std::to_string(pid)}});
  ASSERT_EQ(statusOf(removed), 200) << messageOf(removed);
  EXPECT_EQ(messageOf(removed), "Producto eliminado");
  EXPECT_TRUE(names("chocolate").empty());
  EXPECT_EQ(statusOf(sandbox.del("/inventory", owner, {{"id", std::to_string(pid)}})), 404);
  // Its codes are free again.
  EXPECT_EQ(statusOf(send("/inventory", owner, kNewProduct)), 200);
  expectLedgerAddsUp();
}

TEST_F(CatalogTest, ServicesCarryNoCodesOrStock) {
  auto created = send("/inventory", owner,
                      with(kNewProduct, {{"tipo", "S"}, {"product_name", "Recarga de celular"}, {"unit", "ZZ"}}));
  ASSERT_EQ(statusOf(created), 200) << messageOf(created);
  auto service = json(created)["data"];
  EXPECT_EQ(service["product_code"], "");
  EXPECT_EQ(service["barcode"], "");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_stock WHERE pid = " + service["pid"].dump()), 0);

  // A good with stock cannot become a service; one without stock can, and loses its codes.
  auto refused = send("/inventory", owner, {{"_method", "PUT"}, {"pid", std::to_string(kOil)}, {"tipo", "S"}});
  EXPECT_EQ(statusOf(refused), 409);
  EXPECT_EQ(sandbox.one("SELECT tipo FROM products WHERE pid = 1")["tipo"], "P");
}

TEST_F(CatalogTest, AutomaticBarcodeIsAValidInStoreEan) {
  auto created = send("/inventory", owner, with(kNewProduct, {{"barcode", ""}, {"code_type", "NONE"}}));
  ASSERT_EQ(statusOf(created), 200) << messageOf(created);
  auto product = json(created)["data"];
  std::string barcode = product["barcode"];
  ASSERT_EQ(barcode.size(), 13u);
  EXPECT_TRUE(barcode.starts_with("20"));
  EXPECT_FALSE(catalog::barcodeProblem("EAN13", barcode).has_value());
}

TEST_F(CatalogTest, RefusedFormsStoreNothing) {
  struct Case {
    Fields changes;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"product_name", "   "}}, 422, "El nombre del producto es obligatorio"},
      {{{"product_price", ""}}, 422, "El precio de venta es obligatorio"},
      {{{"product_price", "-3"}}, 422, "El precio de venta debe ser un número mayor o igual a 0 con hasta 4 decimales"},
      {{{"product_price", "3.12345"}}, 422, "El precio de venta debe ser un número"},
      {{{"fproduct_price", "2,80"}}, 422, "El costo unitario debe ser un número"},
      {{{"preciomin", "4.00"}}, 422, "El precio mínimo no puede superar el precio de venta"},
      {{{"product_qty", "1.2345"}}, 422, "El stock inicial debe ser un número"},
      {{{"barcode", "7759991001001"}}, 422, "El dígito de control del código EAN no es válido"},
      {{{"barcode", "77599910010"}}, 422, "El código EAN-13 debe tener 13 dígitos"},
      {{{"code_type", "UPC"}}, 422, "El código UPC debe tener 12 dígitos"},
      {{{"code_type", "QR"}}, 422, "Tipo de código de barras inválido"},
      {{{"product_currency", "EUR"}}, 422, "La moneda de los precios debe ser PEN o USD"},
      {{{"product_currency", "YEN"}}, 422, "La moneda de los precios debe ser PEN o USD"},
      {{{"idtipoafectacion", "50"}}, 422, "Afectación IGV inválida"},
      {{{"idtipoafectacion", "18"}}, 422, "Afectación IGV inválida"},  // 11-17 are taxed kinds, 18 is none
      {{{"idtipoafectacion", "1"}}, 422, "Afectación IGV inválida"},
      {{{"product_tax", "12"}}, 422, "La tasa de IGV debe ser 18, 10 o 0"},
      {{{"unit", "XYZ"}}, 422, "Unidad de medida inválida"},
      {{{"idtipoexistencia", "77"}}, 422, "Tipo de existencia inválido"},
      {{{"product_cat", std::to_string(kOtherCategory)}}, 422, "Categoría no encontrada"},
      {{{"product_warehouse", std::to_string(kOtherWarehouse)}}, 422, "Almacén no encontrado"},
      {{{"product_code", "P0001"}}, 409, "El código interno ya está registrado en otro producto: Aceite vegetal 1 L"},
      {{{"barcode", "7759991000010"}}, 409, "El código de barras ya está registrado en otro producto: Aceite"},
  };
  auto before = sandbox.rows(
      "SELECT (SELECT COUNT(*) FROM products) AS p, (SELECT COUNT(*) FROM product_stock) AS s,"
      " (SELECT COUNT(*) FROM stock_movements) AS m");
  for (const auto& c : cases) {
    auto result = send("/inventory", owner, with(kNewProduct, c.changes));
    EXPECT_EQ(statusOf(result), c.status) << c.changes[0].first << "=" << c.changes[0].second;
    EXPECT_TRUE(messageOf(result).starts_with(c.message)) << messageOf(result);
  }
  // An edit refused halfway leaves the stored product as it was.
  EXPECT_EQ(statusOf(send("/inventory", owner,
                          {{"_method", "PUT"}, {"pid", "1"}, {"product_name", "Otro nombre"}, {"barcode", "123"}})),
            422);
  EXPECT_EQ(sandbox.rows("SELECT (SELECT COUNT(*) FROM products) AS p, (SELECT COUNT(*) FROM product_stock) AS s,"
                         " (SELECT COUNT(*) FROM stock_movements) AS m"),
            before);
  EXPECT_EQ(sandbox.one("SELECT product_name FROM products WHERE pid = 1")["product_name"], "Aceite vegetal 1 L");
}

// --- Search ----------------------------------------------------------------------------------------

TEST_F(CatalogTest, SearchIgnoresAccentsAndCaseByNameCodeOrBarcode) {
  ASSERT_EQ(statusOf(send("/inventory", owner,
                          with(kNewProduct, {{"product_name", "Ñoquis ÁCIDOS ÉLITE ÍNDIGO ÓPTIMO ÚNICO pingüino"},
                                             {"product_code", "NQ-1"},
                                             {"barcode", ""}}))),
            200);
  struct Case {
    std::string search;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"cafe", {"Café instantáneo 180 g"}},
      {"CAFÉ", {"Café instantáneo 180 g"}},
      {"nino", {"Pañales para niño talla M x 30"}},
      {"azucar rubia", {"Azúcar rubia 1 kg"}},
      {"7759991000126", {"Café instantáneo 180 g"}},  // barcode
      {"p0012", {"Café instantáneo 180 g"}},          // code
      {"p00", {}},                                    // filled below: every seeded code
      {"sol", {}},                                    // nothing
      {"noquis acidos elite indigo optimo unico pinguino", {"Ñoquis ÁCIDOS ÉLITE ÍNDIGO ÓPTIMO ÚNICO pingüino"}},
      {"nq", {"Ñoquis ÁCIDOS ÉLITE ÍNDIGO ÓPTIMO ÚNICO pingüino"}},  // short words scan the folded column
      {"50%", {}},                                                   // a literal percent sign
  };
  for (const auto& c : cases) {
    if (c.search == "p00") {
      EXPECT_EQ(names(c.search).size(), 15u);
      continue;
    }
    EXPECT_EQ(names(c.search), c.found) << c.search;
  }

  // A rename moves the product in the index.
  sandbox.exec("UPDATE products SET product_name = 'Café de altura 250 g' WHERE barcode = '7759991000126'");
  EXPECT_EQ(names("instantaneo"), std::vector<std::string>{});
  EXPECT_EQ(names("altura"), std::vector<std::string>{"Café de altura 250 g"});
}

TEST_F(CatalogTest, ListPagesFiltersAndValuesStockByCurrency) {
  auto page = products(owner, {{"limit", "5"}, {"offset", "0"}});
  EXPECT_EQ(page["data"].size(), 5u);
  auto total = page["total"].get<std::int64_t>();
  EXPECT_EQ(total, count("SELECT COUNT(*) AS n FROM products WHERE idempresa = 1 AND active = 1"));
  auto last = products(owner, {{"limit", "5"}, {"offset", std::to_string(total - 2)}});
  EXPECT_EQ(last["data"].size(), 2u);

  auto services = products(owner, {{"type", "S"}});
  ASSERT_EQ(services["data"].size(), 2u);
  EXPECT_EQ(services["data"][0]["qty"], "0.000");

  // Whisky: 4 in the main warehouse at a cost of USD 22.00; milk: 96 at PEN 3.10.
  EXPECT_EQ(products(owner, {{"search_text", "whisky"}})["total_value_by_currency"], Json({{"USD", "88.00"}}));
  EXPECT_EQ(products(owner, {{"search_text", "leche"}})["total_value_by_currency"], Json({{"PEN", "297.60"}}));

  // The branch picks the warehouses whose stock is shown; a warehouse filter narrows to its goods.
  auto oil = [&](const httplib::Params& q) { return products(owner, q)["data"][0]; };
  EXPECT_EQ(oil({{"search_text", "aceite"}})["qty"], "48.000");
  EXPECT_EQ(oil({{"search_text", "aceite"}, {"loc", "2"}})["qty"], "24.000");
  EXPECT_EQ(oil({{"search_text", "aceite"}, {"warehouse", "2"}})["warehouse"], kNorthWarehouse);
  EXPECT_EQ(products(owner, {{"warehouse", "2"}, {"search_text", "agricola"}})["data"].size(), 0u);
  EXPECT_EQ(products(owner, {{"type", "S"}, {"warehouse", "1"}})["total"], 0);
  EXPECT_EQ(statusOf(sandbox.get("/products", owner, {{"warehouse", std::to_string(kOtherWarehouse)}})), 404);
}

// A catalog of 100,000 products answers a search or a page quickly.
TEST_F(CatalogTest, SearchStaysFastOverAHundredThousandProducts) {
  constexpr int kProducts = 100000;
  // A bigger page cache only for the bulk load: random index keys would otherwise spill to disk.
  sandbox.server->storage().read([](SQLite::Database& db) { db.exec("PRAGMA cache_size = -131072"); });
  sandbox.exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999),
    words(k, word) AS (VALUES (0, 'Fideo'), (1, 'Galleta'), (2, 'Jabón'), (3, 'Atún'), (4, 'Harina'),
                              (5, 'Yogurt'), (6, 'Cereal'), (7, 'Néctar'))
    INSERT INTO products(idempresa, product_name, marca, pcat, product_code, barcode, fproduct_price, product_price)
    SELECT 1, words.word || ' surtido ' || n.i, 'Marca ' || (n.i % 300), 2, printf('X%06d', n.i),
           printf('9%011d', n.i), '1.00', '1.50'
    FROM n JOIN words ON words.k = n.i % 8
  )sql");
  auto timed = [&](const httplib::Params& q) {
    auto start = std::chrono::steady_clock::now();
    auto answer = products(owner, q);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return std::make_pair(answer, ms);
  };
  auto [byCode, codeMs] = timed({{"search_text", "x054321"}});
  ASSERT_EQ(byCode["data"].size(), 1u);
  EXPECT_EQ(byCode["data"][0]["product_name"], "Galleta surtido 54321");
  auto [byAccent, accentMs] = timed({{"search_text", "nectar surtido 9999"}, {"limit", "20"}});
  EXPECT_EQ(byAccent["total"], 11);  // the néctares among x9999 (all ten) and 99990..99998 (99991)
  auto [firstPage, pageMs] = timed({{"limit", "20"}});
  EXPECT_EQ(firstPage["total"].get<std::int64_t>(), kProducts + 17);
  EXPECT_LT(codeMs, 300);
  EXPECT_LT(accentMs, 300);
  EXPECT_LT(pageMs, 800);
}

// --- Stock -----------------------------------------------------------------------------------------

TEST_F(CatalogTest, AdjustmentWritesItsMovementAndTheExactStock) {
  auto in = sandbox.post("/stock_adjustment", owner, {{"pid", "1"}, {"qty", "2.5"}, {"type", "1"}, {"reason", "OTRO"}});
  ASSERT_EQ(statusOf(in), 200) << messageOf(in);
  EXPECT_EQ(messageOf(in), "Stock ajustado y registrado en Kardex");
  EXPECT_EQ(json(in)["data"]["qty"], "50.500");
  auto out = sandbox.post("/stock_adjustment", owner,
                          {{"pid", "1"}, {"qty", "0.1"}, {"type", "2"}, {"reason", "PRODUCTO DAÑADO"}});
  ASSERT_EQ(statusOf(out), 200) << messageOf(out);
  EXPECT_EQ(stock(kOil, kMainWarehouse), "50.400");
  EXPECT_EQ(stock(kOil, kNorthWarehouse), "24.000");
  auto moves = sandbox.rows(
      "SELECT tipo, qty, balance, reason, employee_id FROM stock_movements WHERE pid = 1 AND"
      " tipo = 'AJUSTE' ORDER BY id");
  EXPECT_EQ(moves, Json::parse(R"([
    {"tipo": "AJUSTE", "qty": "2.500", "balance": "50.500", "reason": "OTRO", "employee_id": 101},
    {"tipo": "AJUSTE", "qty": "-0.100", "balance": "50.400", "reason": "PRODUCTO DAÑADO", "employee_id": 101}
  ])"));
  // The branch header picks its own warehouse.
  auto north =
      sandbox.http->Post(rest("/stock_adjustment"), {{"Authorization", "Bearer " + owner}, {"X-Location", "2"}},
                         httplib::Params{{"pid", "1"}, {"qty", "4"}, {"type", "2"}});
  ASSERT_EQ(statusOf(north), 200) << messageOf(north);
  EXPECT_EQ(stock(kOil, kNorthWarehouse), "20.000");
  expectLedgerAddsUp();
}

TEST_F(CatalogTest, RefusedAdjustmentsChangeNothing) {
  struct Case {
    httplib::Params fields;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"pid", "1"}, {"qty", "0"}, {"type", "1"}}, 422, "Ingrese una cantidad válida"},
      {{{"pid", "1"}, {"qty", "-2"}, {"type", "1"}}, 422, "Ingrese una cantidad válida"},
      {{{"pid", "1"}, {"qty", ""}, {"type", "1"}}, 422, "Ingrese una cantidad válida"},
      {{{"pid", "1"}, {"qty", "1"}, {"type", "3"}}, 422, "Tipo de movimiento inválido"},
      {{{"pid", "1"}, {"qty", "1"}, {"type", "1"}, {"reason", "REGALO"}}, 422, "Motivo de ajuste inválido"},
      {{{"pid", "1"}, {"qty", "48.001"}, {"type", "2"}}, 422, "Stock insuficiente: hay 48.000 en el almacén"},
      {{{"pid", std::to_string(kDelivery)}, {"qty", "1"}, {"type", "1"}}, 422, "Los servicios no manejan stock"},
      {{{"pid", "999"}, {"qty", "1"}, {"type", "1"}}, 404, "Producto no encontrado"},
      {{{"pid", "1"}, {"qty", "1"}, {"type", "1"}, {"warehouse", std::to_string(kOtherWarehouse)}},
       404,
       "Almacén no encontrado"},
  };
  auto before = sandbox.rows("SELECT * FROM product_stock ORDER BY pid, warehouse_id");
  auto movements = count("SELECT COUNT(*) AS n FROM stock_movements");
  for (const auto& c : cases) {
    auto result = sandbox.post("/stock_adjustment", owner, c.fields);
    EXPECT_EQ(statusOf(result), c.status) << c.message;
    EXPECT_EQ(messageOf(result), c.message);
  }
  EXPECT_EQ(sandbox.rows("SELECT * FROM product_stock ORDER BY pid, warehouse_id"), before);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_movements"), movements);
}

TEST_F(CatalogTest, StockNeverChangesWithoutAMovement) {
  EXPECT_THROW(sandbox.exec("UPDATE product_stock SET qty = '47.000' WHERE pid = 1 AND warehouse_id = 1"),
               std::exception);
  EXPECT_THROW(sandbox.exec("INSERT INTO product_stock(pid, warehouse_id, qty) VALUES (8, 1, '3.000')"),
               std::exception);
  EXPECT_EQ(stock(kOil, kMainWarehouse), "48.000");
  expectLedgerAddsUp();  // the seed's opening stock is in the ledger too
}

TEST_F(CatalogTest, MovementsListSalesAndPurchasesWithTheirSummary) {
  // A purchase and a sale written by the ledger, as those screens' operations do.
  sandbox.server->storage().transaction([&](SQLite::Database& db) {
    catalog::StockMove purchase;
    purchase.companyId = demo::kCompanyId;
    purchase.pid = kOil;
    purchase.warehouseId = kMainWarehouse;
    purchase.qty = Decimal::fromUnits(12);
    purchase.tipo = "COMPRA";
    purchase.unitCost = *Decimal::parse("7.05");
    purchase.price = *Decimal::parse("7.05");
    purchase.total = *Decimal::parse("84.60");
    purchase.tipoDoc = "FACTURA";
    purchase.comprobante = "F001-00000456";
    purchase.entidad = "Distribuidora Los Andes E.I.R.L.";
    ASSERT_TRUE(catalog::moveStock(db, purchase));
    auto sale = purchase;
    sale.qty = -*Decimal::parse("1.5");
    sale.tipo = "VENTA";
    sale.price = *Decimal::parse("9.50");
    sale.total = *Decimal::parse("14.25");
    sale.tipoDoc = "BOLETA";
    sale.comprobante = "B001-00000031";
    sale.entidad = "María Elena Quispe Huamán";
    ASSERT_TRUE(catalog::moveStock(db, sale));
  });
  ASSERT_EQ(statusOf(sandbox.post("/stock_adjustment", owner, {{"pid", "1"}, {"qty", "1"}, {"type", "1"}})), 200);

  auto answer = json(sandbox.get("/product_movements", owner, {{"pid", "1"}, {"loc", "1"}}));
  ASSERT_EQ(answer["status"], "success") << answer.dump();
  std::vector<std::string> kinds;
  for (const auto& m : answer["movements"]) kinds.push_back(m["tipo"]);
  // The seeded documents (10, 2 and 50 units) left no movements: they come from their lines. The
  // adjustment is not a sale, purchase or return.
  EXPECT_EQ(kinds, (std::vector<std::string>{"VENTA", "COMPRA", "VENTA", "VENTA", "VENTA"}));
  EXPECT_EQ(answer["movements"][0]["quantity"], "1.500");
  EXPECT_EQ(answer["movements"][4]["comprobante"], "NV01-00000001");
  EXPECT_EQ(answer["movements"][4]["entidad"], "José Luis Ramírez Torres");
  EXPECT_EQ(answer["movements"][4]["tipo_doc"], "NOTA DE VENTA");
  EXPECT_EQ(answer["summary"]["current_stock"], "59.500");  // 48 + 12 - 1.5 + 1
  EXPECT_EQ(answer["summary"]["total_sold_qty"], "63.500");
  EXPECT_EQ(answer["summary"]["total_sold_amount"], "603.25");
  EXPECT_EQ(answer["summary"]["total_purchased_amount"], "84.60");
  EXPECT_EQ(answer["summary"]["last_purchase_cost"], "7.05");

  auto before = json(sandbox.get("/product_movements", owner, {{"pid", "1"}, {"loc", "1"}, {"edate", "2025-01-12"}}));
  EXPECT_EQ(before["movements"].size(), 1u);
  EXPECT_EQ(before["summary"]["total_sold_amount"], "95.00");
  EXPECT_EQ(json(sandbox.get("/product_movements", owner, {{"pid", "1"}, {"sdate", "01/01/2025"}}))["status"], "error");
  EXPECT_EQ(json(sandbox.get("/product_movements", other, {{"pid", "1"}}))["message"], "Producto no encontrado");
}

// --- Scope and access ------------------------------------------------------------------------------

TEST_F(CatalogTest, EachCompanySeesAndChangesOnlyItsOwnCatalog) {
  EXPECT_EQ(products(other, {})["total"], 0);
  EXPECT_EQ(products(other, {{"search_text", "aceite"}})["data"].size(), 0u);
  EXPECT_EQ(statusOf(send("/inventory", other, {{"_method", "PUT"}, {"pid", "1"}, {"product_name", "Mío"}})), 404);
  EXPECT_EQ(statusOf(sandbox.del("/inventory", other, {{"id", "1"}})), 404);
  EXPECT_EQ(statusOf(sandbox.post("/stock_adjustment", other, {{"pid", "1"}, {"qty", "1"}, {"type", "1"}})), 404);
  EXPECT_EQ(statusOf(sandbox.del("/categories", other, {{"id", "2"}})), 404);
  EXPECT_EQ(statusOf(sandbox.get("/products", other, {{"loc", "1"}})), 404);

  // A company id in the body is ignored: the product lands in the caller's company.
  auto created = send("/inventory", other,
                      with(kNewProduct, {{"idempresa", "1"},
                                         {"product_cat", std::to_string(kOtherCategory)},
                                         {"product_warehouse", std::to_string(kOtherWarehouse)}}));
  ASSERT_EQ(statusOf(created), 200) << messageOf(created);
  EXPECT_EQ(
      sandbox.one("SELECT idempresa FROM products WHERE pid = " + json(created)["data"]["pid"].dump())["idempresa"],
      kOtherCompany);
  // Codes are unique per company, not across companies.
  EXPECT_EQ(json(created)["data"]["barcode"], "7759991001000");
  EXPECT_EQ(statusOf(send("/inventory", owner, kNewProduct)), 200);
  EXPECT_EQ(products(owner, {{"search_text", "chocolate"}})["total"], 1);
}

TEST_F(CatalogTest, ReadingIsForEveryoneWritingForTheInventoryRoles) {
  EXPECT_EQ(statusOf(sandbox.get("/products", cashier)), 200) << sandbox.get("/products", cashier)->body;
  EXPECT_EQ(statusOf(sandbox.get("/categories", cashier)), 200);
  EXPECT_EQ(statusOf(send("/inventory", cashier, kNewProduct)), 403);
  EXPECT_EQ(statusOf(sandbox.post("/stock_adjustment", cashier, {{"pid", "1"}, {"qty", "1"}, {"type", "1"}})), 403);
  EXPECT_EQ(statusOf(sandbox.post("/categories", cashier, {{"title", "Nueva"}})), 403);
  EXPECT_EQ(statusOf(sandbox.get("/products")), 401);
}

// --- Pictures --------------------------------------------------------------------------------------

TEST_F(CatalogTest, PicturesAreImagesOnlyAndServedBackWithoutAKey) {
  auto folder = sandbox.dir.path / "userfiles" / "product";
  auto refused = send("/inventory", owner, kNewProduct, "<svg onload=alert(1)></svg>", "foto.svg");
  EXPECT_EQ(statusOf(refused), 415);
  EXPECT_EQ(messageOf(refused), "La imagen debe ser PNG, JPG, GIF o WEBP");
  EXPECT_TRUE(names("chocolate").empty());
  EXPECT_FALSE(std::filesystem::exists(folder) && !std::filesystem::is_empty(folder));

  auto created = send("/inventory", owner, kNewProduct, kPng);
  ASSERT_EQ(statusOf(created), 200) << messageOf(created);
  std::string name = json(created)["data"]["image"];
  EXPECT_TRUE(name.ends_with(".png")) << name;

  httplib::Client page("127.0.0.1", sandbox.server->port());  // an <img>: no API key, no session
  auto served = page.Get("/backend/userfiles/product/" + name);
  ASSERT_EQ(statusOf(served), 200);
  EXPECT_EQ(served->body, kPng);
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");

  // A new picture replaces the old one, whose file goes away; a refused one keeps it.
  auto pid = json(created)["data"]["pid"].dump();
  EXPECT_EQ(statusOf(send("/inventory", owner, {{"_method", "PUT"}, {"pid", pid}}, "GIF89a not really", "x.gif")), 200);
  std::string replaced = sandbox.one("SELECT image FROM products WHERE pid = " + pid)["image"];
  EXPECT_NE(replaced, name);
  EXPECT_FALSE(std::filesystem::exists(folder / name));
  EXPECT_EQ(statusOf(send("/inventory", owner, {{"_method", "PUT"}, {"pid", pid}}, "%PDF-1.7", "x.png")), 415);
  EXPECT_EQ(sandbox.one("SELECT image FROM products WHERE pid = " + pid)["image"], replaced);
  EXPECT_TRUE(std::filesystem::exists(folder / replaced));

  EXPECT_EQ(statusOf(page.Get("/backend/userfiles/product/..%2F..%2Fsandbox.db")), 404);
  EXPECT_EQ(statusOf(page.Get("/backend/userfiles/product/sandbox.db")), 404);
}

// --- Categories and lookups ------------------------------------------------------------------------

TEST_F(CatalogTest, CategoriesCrud) {
  auto created = sandbox.post("/categories", owner, {{"title", "Panadería"}, {"extra", "Pan del día"}});
  ASSERT_EQ(statusOf(created), 200) << messageOf(created);
  EXPECT_EQ(messageOf(created), "Categoría creada");
  auto id = json(created)["data"]["id"].dump();

  EXPECT_EQ(statusOf(sandbox.post("/categories", owner, {{"title", "PANADERIA"}})), 409);
  EXPECT_EQ(statusOf(sandbox.post("/categories", owner, {{"title", " "}})), 422);
  auto updated = sandbox.put("/categories", owner, {{"id", id}, {"title", "Panadería y pastelería"}, {"extra", ""}});
  ASSERT_EQ(statusOf(updated), 200) << messageOf(updated);
  EXPECT_EQ(messageOf(updated), "Categoría actualizada");
  EXPECT_EQ(json(updated)["data"]["title"], "Panadería y pastelería");

  auto used = sandbox.del("/categories", owner, {{"id", std::to_string(kGroceries)}});
  EXPECT_EQ(statusOf(used), 409);
  EXPECT_TRUE(messageOf(used).starts_with("La categoría tiene ")) << messageOf(used);
  EXPECT_EQ(messageOf(sandbox.del("/categories", owner, {{"id", id}})), "Categoría eliminada");
  auto listed = json(sandbox.get("/categorias", owner, {{"loc", "1"}}))["data"];
  for (const auto& c : listed) EXPECT_NE(c["id"].dump(), id);
  EXPECT_EQ(json(sandbox.get("/categories", other))["data"].size(), 1u);
}

TEST_F(CatalogTest, LookupsTheEditorReads) {
  EXPECT_EQ(json(sandbox.get("/units", owner))["data"][0]["code"], "NIU");
  EXPECT_EQ(json(sandbox.get("/tipo_existencia", owner))["data"][1],
            Json({{"idtipoexistencia", "01"}, {"tipoexistencia", "MERCADERÍAS"}}));
  EXPECT_EQ(json(sandbox.get("/warehouses", owner, {{"loc", "2"}}))["data"],
            Json::parse(R"([{"id": 2, "title": "Almacén Sede Norte", "loc_id": 2}])"));
  EXPECT_EQ(statusOf(sandbox.get("/warehouses", other, {{"loc", "1"}})), 404);
  EXPECT_EQ(json(sandbox.get("/sunat_clase", owner, {{"id", "50201700"}}))["data"]["clase"], "Café y té");
  EXPECT_EQ(statusOf(sandbox.get("/sunat_clase", owner, {{"id", "99999999"}})), 404);
  // A day without its own rate takes the latest earlier one.
  auto rate = json(sandbox.get("/tipocambio", owner, {{"currency", "USD"}, {"date", "2025-01-05"}}))["data"];
  EXPECT_EQ(rate["venta"], "3.750");
  EXPECT_EQ(rate["fecha"], "2025-01-03");
  EXPECT_EQ(statusOf(sandbox.get("/tipocambio", owner, {{"currency", "USD"}, {"date", "2024-12-31"}})), 404);
  EXPECT_EQ(statusOf(sandbox.get("/tipocambio", owner, {{"currency", "USD"}})), 200);
}

}  // namespace qm::sandbox
