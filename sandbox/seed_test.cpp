/*
 * Checks the demo data that opening a storage with every migration leaves behind: one company with
 * two branches, each branch's document series, three accounts with roles, branches and hashed
 * passwords, customers with valid documents, and goods and services with their tax treatment.
 * SeedTest gives each test a fresh directory and storage, and rows runs a query inside a read,
 * returning one JSON object per row keyed by column name. Two tests open storages of their own:
 * one to set the demo password, one to upgrade a database first built with only fourteen
 * migrations.
 */
#include "sandbox/seed.hpp"

#include <gtest/gtest.h>

#include "client/shared/documents.hpp"
#include "sandbox/core/secrets.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/schema_list.hpp"

namespace qm::sandbox {

namespace {

using Json = nlohmann::json;

// dir is declared before storage, so its path exists when storage opens; members are destroyed in
// reverse order, so the storage closes before the directory goes.
struct SeedTest : ::testing::Test {
  testing::TempDir dir;
  std::unique_ptr<Storage> storage = Storage::open(dir.path, testing::testOptions(dir.path), migrations()).value();

  Json rows(const std::string& sql) {
    return storage->read([&](SQLite::Database& db) { return selectAll(db, sql); });
  }
};

}  // namespace

TEST_F(SeedTest, OneCompanyWithAValidRucAndTwoBranches) {
  // Besides passing isValidRuc, the RUC must start with "20", and the ubigeo must be exactly six
  // characters long.
  auto companies = rows("SELECT id, ruc, razon_social, ncomercial, ubigeo FROM companies");
  ASSERT_EQ(companies.size(), 1u);
  EXPECT_EQ(companies[0]["id"], demo::kCompanyId);
  EXPECT_EQ(companies[0]["ruc"], demo::kCompanyRuc);
  EXPECT_TRUE(isValidRuc(companies[0]["ruc"].get<std::string>()));
  EXPECT_TRUE(companies[0]["ruc"].get<std::string>().starts_with("20"));
  EXPECT_EQ(companies[0]["ubigeo"].get<std::string>().size(), 6u);

  // Ordering by id makes the whole array comparable: the main branch is id 1 with codlocal 0000
  // and is_main 1, the north one id 2 with 0001.
  auto branches = rows("SELECT id, name, codlocal, is_main FROM locations WHERE idempresa = 1 ORDER BY id");
  EXPECT_EQ(branches, Json::parse(R"([{"id":1,"name":"Sede Principal","codlocal":"0000","is_main":1},
                                      {"id":2,"name":"Sede Norte","codlocal":"0001","is_main":0}])"));
}

TEST_F(SeedTest, EachBranchHasItsSeriesStartingAtZero) {
  // The inner ORDER BY feeds each group its rows sorted by document type, so the list reads B, F,
  // N, T; a MAX(correlativo) of 0 means no number has been issued yet in any series of that
  // branch.
  auto series = rows(
      "SELECT loc_id, group_concat(idtipocomprobante || ':' || serie, ' ') AS series, MAX(correlativo) AS top"
      " FROM (SELECT * FROM series ORDER BY idtipocomprobante) GROUP BY loc_id ORDER BY loc_id");
  EXPECT_EQ(series, Json::parse(R"([{"loc_id":1,"series":"B:B001 F:F001 N:N001 T:T001","top":0},
                                    {"loc_id":2,"series":"B:B002 F:F002 N:N002 T:T002","top":0}])"));
}

TEST_F(SeedTest, AccountsHaveRolesBranchesAndHashedPasswords) {
  // One row per account: the user joined to its company membership and its employee, with its
  // assigned branches concatenated in order, so the cashier's is just "1".
  auto accounts = rows(
      "SELECT u.username, cu.roleid, cu.is_owner, e.id AS employee,"
      " (SELECT group_concat(loc_id) FROM (SELECT loc_id FROM user_locations ul WHERE ul.user_id = u.id"
      " ORDER BY loc_id)) AS branches"
      " FROM users u JOIN company_users cu ON cu.user_id = u.id JOIN employees e ON e.user_id = u.id ORDER BY u.id");
  EXPECT_EQ(accounts, Json::parse(R"([
      {"username":"dueno","roleid":7,"is_owner":1,"employee":101,"branches":"1,2"},
      {"username":"admin","roleid":5,"is_owner":0,"employee":102,"branches":"1,2"},
      {"username":"cajero","roleid":3,"is_owner":0,"employee":103,"branches":"1"}])"));
  // Every demo account must store a pbkdf2 hash that accepts demo1234 and rejects the same text
  // with one character added.
  for (const auto& account : kDemoAccounts) {
    auto hash = rows("SELECT password_hash FROM users WHERE username = '" + std::string(account.username) + "'");
    ASSERT_EQ(hash.size(), 1u) << account.username;
    auto stored = hash[0]["password_hash"].get<std::string>();
    EXPECT_TRUE(stored.starts_with("pbkdf2$")) << account.username;
    EXPECT_TRUE(verifyPassword("demo1234", stored)) << account.username;
    EXPECT_FALSE(verifyPassword("demo12345", stored)) << account.username;
  }
  // Role 3's exact grants; the server tests rely on 32 being among them and on 2 and 25 being
  // absent.
  auto cashier = rows(
      "SELECT group_concat(permission_id) AS granted FROM"
      " (SELECT permission_id FROM role_permissions WHERE roleid = 3 ORDER BY permission_id)");
  EXPECT_EQ(cashier[0]["granted"], "1,5,15,17,32,33");
}

TEST_F(SeedTest, TheDemoPasswordIsAnOption) {
  // A second directory, so this storage is seeded from scratch with the custom option instead of
  // reusing the fixture's database.
  testing::TempDir other;
  auto options = testing::testOptions(other.path);
  options.demoPassword = "clave-ñ-2024";
  auto custom = Storage::open(other.path, options, migrations()).value();
  auto stored = custom->read([](SQLite::Database& db) {
    return db.execAndGet("SELECT password_hash FROM users WHERE username = 'cajero'").getString();
  });
  EXPECT_TRUE(verifyPassword("clave-ñ-2024", stored));
  EXPECT_FALSE(verifyPassword("demo1234", stored));
}

TEST_F(SeedTest, CustomersCarryValidDocuments) {
  // The walk-in customer is the one marked default, and a sale to it goes out with type DNI.
  auto walkIn = rows("SELECT id, name, tipodoc, numdoc FROM customers WHERE def = 1");
  EXPECT_EQ(walkIn, Json::parse(R"([{"id":1,"name":"CLIENTES VARIOS","tipodoc":"1","numdoc":"00000000"}])"));
  int dni = 0, ruc = 0;
  // Every other customer is sorted by type: 1 must carry a valid DNI, anything else must be type 6
  // with a valid RUC, and at least two of each are required.
  for (const auto& c : rows("SELECT name, tipodoc, numdoc FROM customers WHERE def = 0")) {
    auto number = c["numdoc"].get<std::string>();
    if (c["tipodoc"] == "1") {
      ++dni;
      EXPECT_TRUE(isValidDni(number)) << c.dump();
    } else {
      ++ruc;
      EXPECT_EQ(c["tipodoc"], "6") << c.dump();
      EXPECT_TRUE(isValidRuc(number)) << c.dump();
    }
  }
  EXPECT_GE(dni, 2);
  EXPECT_GE(ruc, 2);
}

TEST(SeedUpgrade, AWalkInCustomerStoredBeforeGetsTheDniType) {
  testing::TempDir dir;
  auto options = testing::testOptions(dir.path);
  {
    // Only the first fourteen migrations run here, building the older schema the walk-in rows go
    // into; the braces close this storage before the full reopen below.
    auto older = Storage::open(dir.path, options, migrations().first(14)).value();
    older->transaction([](SQLite::Database& db) {
      db.exec(R"sql(
        INSERT INTO companies(id, ruc, razon_social) VALUES (2, '20999001018', 'Valle Verde S.A.'),
                                                            (3, '20999003037', 'El Martillo de Oro E.I.R.L.');
        INSERT INTO customers(idempresa, name, tipodoc, numdoc, def) VALUES (2, 'CLIENTES VARIOS', '0', '00000000', 1),
          (3, 'CLIENTES VARIOS', '0', '00000000', 1), (3, 'Cliente con DNI 00000000', '1', '00000000', 0);
      )sql");
    });
  }
  // Company 3 already holds that number as a DNI: its walk-in stays as it was.
  auto storage = Storage::open(dir.path, options, migrations()).value();
  // After the reopen applies the remaining migrations, the walk-ins of company 1 (seeded) and
  // company 2 read type 1, while company 3's keeps 0.
  auto walkIns = storage->read([](SQLite::Database& db) {
    return selectAll(db, "SELECT idempresa, tipodoc FROM customers WHERE def = 1 ORDER BY idempresa");
  });
  EXPECT_EQ(walkIns, Json::parse(R"([{"idempresa":1,"tipodoc":"1"},{"idempresa":2,"tipodoc":"1"},
                                     {"idempresa":3,"tipodoc":"0"}])"));
}

TEST_F(SeedTest, GoodsHaveStockPerBranchServicesNone) {
  // The LEFT JOIN keeps unstocked items, whose NULL s.pid COUNT skips, so a service group shows 0
  // stock rows while each goods group needs at least as many stock rows as items.
  auto byKind = rows(
      "SELECT p.tipo, p.unit, COUNT(DISTINCT p.pid) AS items, COUNT(s.pid) AS stock_rows"
      " FROM products p LEFT JOIN product_stock s ON s.pid = p.pid GROUP BY p.tipo, p.unit ORDER BY p.tipo, p.unit");
  for (const auto& row : byKind) {
    if (row["tipo"] == "S") {
      EXPECT_EQ(row["unit"], "ZZ");
      EXPECT_EQ(row["stock_rows"], 0);
    } else {
      EXPECT_GE(row["stock_rows"].get<int>(), row["items"].get<int>()) << row.dump();  // stocked somewhere
    }
  }
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM products WHERE tipo = 'S'")[0]["n"], 2);
  // Each IGV treatment is present, and only taxed items carry a rate.
  EXPECT_EQ(rows("SELECT idtipoafectacion AS code, group_concat(DISTINCT product_tax) AS rate FROM products"
                 " GROUP BY idtipoafectacion ORDER BY idtipoafectacion"),
            Json::parse(R"([{"code":"10","rate":"18"},{"code":"20","rate":"0"},{"code":"30","rate":"0"}])"));
  // Prices include IGV except where the product says otherwise; both kinds are seeded.
  EXPECT_GE(rows("SELECT COUNT(*) AS n FROM products WHERE tax_inc = 1")[0]["n"], 1);
}

}  // namespace qm::sandbox
