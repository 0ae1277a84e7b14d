/*
 * Starts real sandboxes on one data folder with different generation counts and checks the
 * results. It checks row counts, opening stock matching the ledger, search indexing, distinct DNIs
 * and the /sync payload. It also checks that restarts only top up. A separate test checks that
 * generatedDni yields distinct eight-digit values for the first 200,000 indices.
 */
#include "sandbox/seed_scale.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

namespace {

using testing::bearer;
using testing::json;
using testing::rest;
using Json = nlohmann::json;

struct ScaledSeedTest : ::testing::Test {
  testing::TempDir dir;

  // A sandbox on the same data folder, started asking for this many generated rows.
  std::unique_ptr<Server> start(std::int64_t products, std::int64_t customers) {
    auto options = testing::testOptions(dir.path);
    options.seedExtraProducts = products;
    options.seedExtraCustomers = customers;
    auto started = Server::start(options, sandboxParts());
    if (!started) throw std::runtime_error(started.error());
    return std::move(*started);
  }
  static std::int64_t count(Server& server, const std::string& sql) {
    return server.storage().read([&](SQLite::Database& db) { return db.execAndGet(sql).getInt64(); });
  }
  struct Counts {
    std::int64_t products = 0;
    std::int64_t customers = 0;
    bool operator==(const Counts&) const = default;
  };
  // Both counts are limited to company 1, the demo company.
  static Counts counts(Server& server) {
    return {count(server, "SELECT COUNT(*) FROM products WHERE idempresa = 1"),
            count(server, "SELECT COUNT(*) FROM customers WHERE idempresa = 1")};
  }
};

}  // namespace

TEST_F(ScaledSeedTest, AddsWhatIsAskedOnceAndTopsUp) {
  Counts base;
  {
    // A run with zero counts gives the baseline: the rows the seed alone creates.
    auto plain = start(0, 0);
    base = counts(*plain);
  }
  auto server = start(3000, 2000);
  EXPECT_EQ(counts(*server), (Counts{base.products + 3000, base.customers + 2000}));

  // Generated goods open with stock in both warehouses, as the ledger has it; services hold none.
  auto goods = count(*server,
                     "SELECT COUNT(*) FROM products WHERE idempresa = 1 AND product_code GLOB 'P[0-9][0-9]"
                     "[0-9][0-9][0-9][0-9][0-9]' AND tipo = 'P'");
  // The test expects one in fifty of the 3000 generated entries to be a service, which carries no
  // stock.
  EXPECT_EQ(goods, 3000 - 3000 / 50);
  // Each generated good should have a non-zero row in both warehouses that equals the balance of
  // its latest movement, hence 2 * goods.
  EXPECT_EQ(count(*server,
                  "SELECT COUNT(*) FROM product_stock s JOIN products p ON p.pid = s.pid"
                  " WHERE p.product_code GLOB 'P[0-9][0-9][0-9][0-9][0-9][0-9][0-9]' AND s.qty <> '0.000'"
                  " AND s.qty = (SELECT m.balance FROM stock_movements m WHERE m.pid = s.pid"
                  " AND m.warehouse_id = s.warehouse_id ORDER BY m.id DESC LIMIT 1)"),
            2 * goods);
  // The catalog search finds them, and still indexes products made afterwards.
  EXPECT_EQ(count(*server, "SELECT COUNT(*) FROM product_search WHERE product_search MATCH '\"p0002999\"'"), 1);
  // A product inserted after seeding must still reach the search index, which shows the dropped
  // trigger was recreated.
  server->storage().transaction([](SQLite::Database& db) {
    db.exec(
        "INSERT INTO products(idempresa, product_name, product_code, product_price)"
        " VALUES (1, 'Chicha morada 1 L', 'CHM01', '4.50')");
  });
  EXPECT_EQ(count(*server, "SELECT COUNT(*) FROM product_search WHERE product_search MATCH '\"chicha\"'"), 1);

  // Every generated customer has a DNI of its own.
  EXPECT_EQ(count(*server,
                  "SELECT COUNT(DISTINCT numdoc) FROM customers WHERE idempresa = 1 AND tipodoc = '1'"
                  " AND numdoc GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'"),
            count(*server, "SELECT COUNT(*) FROM customers WHERE idempresa = 1 AND tipodoc = '1'"));
  // The customer with the highest index, 2000, is found exactly once.
  EXPECT_EQ(count(*server, "SELECT COUNT(*) FROM customers WHERE numdoc = '" + generatedDni(2000) + "'"), 1);

  // The full synchronisation carries them all.
  auto token = server->storage().transaction([](SQLite::Database& db) {
    return createSession(db,
                         {.userId = demo::kOwnerUserId, .companyId = demo::kCompanyId, .branchId = demo::kMainBranchId})
        .value();
  });
  httplib::Client client("127.0.0.1", server->port());
  client.set_default_headers({{"X-API-KEY", testing::kApiKey}});
  // The full payload carries thousands of rows, so the read timeout is raised to 30 seconds.
  client.set_read_timeout(30, 0);
  auto sync = json(client.Get(rest("/sync"), bearer(token)));
  // The + 1 is the product inserted by hand above.
  EXPECT_EQ(static_cast<std::int64_t>(sync["data"]["products"].size()), base.products + 3000 + 1);
  EXPECT_EQ(static_cast<std::int64_t>(sync["data"]["customers"].size()), base.customers + 2000);
  // The server is closed before the restarts below reopen the same folder.
  server.reset();

  // The same numbers again add nothing; larger ones the difference; smaller ones remove nothing.
  struct Restart {
    std::int64_t products, customers;
    Counts expected;
  } restarts[] = {
      {3000, 2000, {base.products + 3001, base.customers + 2000}},
      {3500, 2500, {base.products + 3501, base.customers + 2500}},
      {100, 0, {base.products + 3501, base.customers + 2500}},
  };
  for (const auto& r : restarts) {
    auto again = start(r.products, r.customers);
    EXPECT_EQ(counts(*again), r.expected) << r.products << "/" << r.customers;
  }
}

TEST(GeneratedDni, EightDigitsNeverRepeated) {
  std::set<std::string> seen;
  // Checks the first 200,000 indices, a fifth of the largest count seedAtScale will generate.
  for (std::int64_t n = 1; n <= 200'000; ++n) {
    auto dni = generatedDni(n);
    ASSERT_EQ(dni.size(), 8u) << n;
    ASSERT_TRUE(seen.insert(dni).second) << n;
  }
}

}  // namespace qm::sandbox
