#include "sandbox/catalog/branch_stock_operations.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "client/shared/money.hpp"
#include "sandbox/catalog/stock_ledger.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

namespace {

using testing::json;
using Json = nlohmann::json;

// Seeded: Aceite vegetal 1 L (barcode 7759991000010, S/ 9.50) holds 48.000 in the main branch's
// warehouse and 24.000 in the north one's; Café instantáneo 180 g (7759991000126) 14.000 in the
// main one and 0.000 in the north one; the Whisky (7759991000171, USD 32.50) 4.000 in the main
// one only; Delivery a domicilio is a service.
constexpr std::int64_t kOil = 1;

// Sede Norte gets a second warehouse with 6 more of oil, so a branch must add its warehouses up;
// Sede Sur has no warehouse at all; another company owns a product with the oil's barcode and
// name, stocked in its own branch.
constexpr const char* kFixtureSql = R"sql(
INSERT INTO warehouses(id, idempresa, loc_id, title) VALUES (3, 1, 2, 'Depósito Norte');
INSERT INTO locations(id, idempresa, name, codlocal, is_main) VALUES (3, 1, 'Sede Sur', '0002', 0);
INSERT INTO companies(id, ruc, razon_social, ncomercial) VALUES (2, '20999888772', 'Otra Empresa S.A.C.', 'Otra');
INSERT INTO locations(id, idempresa, name, codlocal, is_main) VALUES (20, 2, 'Sede Otra', '0000', 1);
INSERT INTO warehouses(id, idempresa, loc_id, title) VALUES (200, 2, 20, 'Almacén Otra');
INSERT INTO products(pid, idempresa, tipo, product_name, barcode, product_price, product_currency)
VALUES (500, 2, 'P', 'Aceite vegetal 1 L', '7759991000010', '11.00', 'USD');
)sql";

struct BranchStockTest : ::testing::Test {
  testing::TestSandbox sandbox{sandboxParts(registerBranchStockOperations)};
  std::string cashier;

  BranchStockTest() {
    sandbox.server->storage().transaction([&](SQLite::Database& db) {
      db.exec(kFixtureSql);
      auto add = [&](std::int64_t company, std::int64_t pid, std::int64_t warehouse, int qty) {
        catalog::StockMove move;
        move.companyId = company;
        move.pid = pid;
        move.warehouseId = warehouse;
        move.qty = Decimal::fromUnits(qty);
        move.tipo = "AJUSTE";
        move.reason = "prueba";
        if (!catalog::moveStock(db, move)) throw std::runtime_error("fixture stock");
      };
      add(1, kOil, 3, 6);
      add(2, 500, 200, 99);
    });
    cashier = sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId);
  }

  httplib::Result get(const httplib::Params& query) { return sandbox.get("/product_branches", cashier, query); }
};

// "name qty" per branch, in the answer's order.
std::vector<std::string> stockLines(const Json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    out.push_back(e["location_name"].get<std::string>() + " " + e["qty"].get<std::string>());
  return out;
}

}  // namespace

TEST_F(BranchStockTest, EveryBranchOfTheCompanyWithTheMatchedProductsStock) {
  struct Case {
    const char* what;
    httplib::Params query;
    std::vector<std::string> stock;  // main branch first, then by id
    const char* price;
    const char* currency;
  };
  const std::vector<Case> cases = {
      {"by barcode; the north adds its two warehouses",
       {{"barcode", "7759991000010"}, {"product_name", ""}},
       {"Sede Principal 48.000", "Sede Norte 30.000", "Sede Sur 0.000"},
       "9.50",
       "PEN"},
      {"by exact name without barcode",
       {{"product_name", "Café instantáneo 180 g"}},
       {"Sede Principal 14.000", "Sede Norte 0.000", "Sede Sur 0.000"},
       "17.50",
       "PEN"},
      {"the barcode wins over another product's name",
       {{"barcode", "7759991000171"}, {"product_name", "Aceite vegetal 1 L"}},
       {"Sede Principal 4.000", "Sede Norte 0.000", "Sede Sur 0.000"},
       "32.50",
       "USD"},
      {"a barcode nobody has falls back to the name",
       {{"barcode", "0000000000000"}, {"product_name", "Aceite vegetal 1 L"}},
       {"Sede Principal 48.000", "Sede Norte 30.000", "Sede Sur 0.000"},
       "9.50",
       "PEN"},
      {"a service holds no stock anywhere",
       {{"product_name", "Delivery a domicilio"}},
       {"Sede Principal 0.000", "Sede Norte 0.000", "Sede Sur 0.000"},
       "5.00",
       "PEN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = get(c.query);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    auto entries = json(answer)["data"]["data"];
    ASSERT_TRUE(entries.is_array());
    EXPECT_EQ(stockLines(entries), c.stock);
    std::vector<std::int64_t> ids;
    for (const auto& e : entries) {
      ids.push_back(e["location_id"].get<std::int64_t>());
      EXPECT_EQ(e["product_price"], c.price);
      EXPECT_EQ(e["product_currency"], c.currency);
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
  }
}

TEST_F(BranchStockTest, AnotherCompanySeesOnlyItsOwnBranchesAndProduct) {
  sandbox.server->storage().transaction([&](SQLite::Database& db) {
    db.exec("INSERT INTO company_users(user_id, idempresa, roleid, is_owner) VALUES (1, 2, 7, 1)");
  });
  auto other = sandbox.signIn(demo::kOwnerUserId, 2, 20);
  auto answer = sandbox.get("/product_branches", other, {{"barcode", "7759991000010"}});
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  auto entries = json(answer)["data"]["data"];
  EXPECT_EQ(stockLines(entries), std::vector<std::string>{"Sede Otra 99.000"});
  EXPECT_EQ(entries[0]["product_price"], "11.00");
  EXPECT_EQ(entries[0]["product_currency"], "USD");
}

TEST_F(BranchStockTest, RefusesWithoutAProductOrWhenNoneMatches) {
  struct Case {
    httplib::Params query;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{}, 422, "Indica el producto"},
      {{{"barcode", "  "}, {"product_name", ""}}, 422, "Indica el producto"},
      {{{"product_name", "aceite vegetal 1 l"}}, 404, "Producto no encontrado"},  // the name must be exact
      {{{"barcode", "123"}}, 404, "Producto no encontrado"},
  };
  for (const auto& c : cases) {
    auto answer = get(c.query);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    EXPECT_EQ(json(answer).value("message", ""), c.message);
  }
}

}  // namespace qm::sandbox
