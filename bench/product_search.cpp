// Product search over 100,000 products, by name, code or barcode with accents folded, in the
// desktop's local store and in the sandbox service. Each is timed against a plain
// LIKE '%...%' scan (page + count, the classic offline query) of the same table, run on the
// same data in the same run. Targets: p95 <= 5 ms and <= half the scan's time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "client/core/service/service_client.hpp"
#include "client/core/settings_store.hpp"
#include "client/core/store/local_store.hpp"
#include "client/core/store/product_search.hpp"
#include "host/plugins/plugin_sql_port.hpp"
#include "host/plugins/sql_plugin.hpp"
#include "sandbox/catalog/bulk_catalog.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"

namespace {

using Json = nlohmann::json;
using qm::sandbox::catalog::bulkProduct;

constexpr int kProducts = 100000;
// With the eight queries, 40 passes give 320 timed samples per side.
constexpr int kRounds = 40;  // passes over the queries

// What a cashier types: a name without its accent, a name and brand, a code, a barcode, a name
// with its accent, a rare word.
const std::vector<std::string> kQueries = {"cafe",          "nino",         "leche gloria", "P0054321",
                                           "7750000777772", "azúcar light", "pisco andino", "mayonesa alicorp 250"};

struct Figures {
  double p50 = 0, p95 = 0;
};

// Each query runs once untimed to warm caches, then every pass times each query in list order, so
// sample i belongs to query i % 8. The p95 of 320 samples is index 320 * 95 / 100 = 304 of the
// sorted times.
Figures time(const std::function<void(const std::string&)>& run) {
  std::vector<double> ms;
  for (const auto& q : kQueries) run(q);  // warm
  for (int r = 0; r < kRounds; ++r) {
    for (const auto& q : kQueries) {
      auto t0 = std::chrono::steady_clock::now();
      run(q);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  // Any value of QM_BENCH_DETAIL prints each query's own median and maximum, picked out by
  // stepping through the samples eight at a time.
  if (std::getenv("QM_BENCH_DETAIL")) {
    for (std::size_t q = 0; q < kQueries.size(); ++q) {
      std::vector<double> one;
      for (std::size_t i = q; i < ms.size(); i += kQueries.size()) one.push_back(ms[i]);
      std::sort(one.begin(), one.end());
      std::printf("  %-24s p50 %6.2f ms  max %6.2f ms\n", kQueries[q].c_str(), one[one.size() / 2], one.back());
    }
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 95 / 100]};
}

// Wraps the query for a substring match, e.g. "cafe" becomes "%cafe%".
std::string contains(const std::string& q) {
  return "%" + q + "%";
}

// OK needs both conditions: p95 of 3 ms against a scan's 8 ms gives ratio 0.375 and passes,
// against 5 ms gives 0.60 and fails.
void report(const char* where, Figures ours, Figures scan) {
  std::printf("%-12s search  p50 %6.2f ms  p95 %6.2f ms\n", where, ours.p50, ours.p95);
  std::printf("%-12s LIKE    p50 %6.2f ms  p95 %6.2f ms\n", where, scan.p50, scan.p95);
  std::printf("%-12s ratio p95 search / LIKE %.2f  (target: p95 <= 5 ms and ratio <= 0.50) %s\n", where,
              ours.p95 / scan.p95, ours.p95 <= 5.0 && ours.p95 / scan.p95 <= 0.5 ? "OK" : "FALLA");
}

// Fills only the columns the search reads, in one transaction: row i gets pid i + 1 and qty i %
// 40. Returns 1 when filling fails, which main adds to its exit code.
int localStore(const std::filesystem::path& dir) {
  qm::host::SqlPlugin plugin(dir);
  qm::host::PluginSqlPort port(plugin);
  auto store = qm::store::LocalStore::open(port).value();
  // The first failed insert returns its error, which stops the loop and reaches filled.
  auto filled = store->transaction([&](qm::store::SqlPort& tx) -> std::expected<void, std::string> {
    for (int i = 0; i < kProducts; ++i) {
      auto p = bulkProduct(i);
      auto done = tx.execute(
          "INSERT INTO products_cache (pid, product_name, product_code, barcode, marca, product_price, qty, tipo) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          Json::array({i + 1, p.name, p.code, p.barcode, p.brand, std::stod(p.price), i % 40, p.service ? "S" : "P"}));
      if (!done) return std::unexpected(done.error());
    }
    return {};
  });
  if (!filled) {
    std::fprintf(stderr, "%s\n", filled.error().c_str());
    return 1;
  }
  // Twenty results from offset 0; aborting when "cafe" finds nothing keeps an empty store from
  // passing as a fast one.
  auto ours = time([&](const std::string& q) {
    auto page = qm::store::searchProducts(*store, q, 20, 0);
    if (!page || (q == "cafe" && page->total == 0)) std::abort();
  });
  // The scan goes through the same port to the same table: a count, then a page whose limit and
  // offset are appended to the same argument array after the two patterns.
  auto& p = store->port();
  auto scan = time([&](const std::string& q) {
    Json args = Json::array({contains(q), contains(q)});
    auto count =
        p.select("SELECT COUNT(*) AS n FROM products_cache WHERE product_name LIKE ? OR product_code LIKE ?", args);
    args.push_back(20);
    args.push_back(0);
    auto rows = p.select(
        "SELECT * FROM products_cache WHERE product_name LIKE ? OR product_code LIKE ? LIMIT ? OFFSET ?", args);
    if (!count || !rows) std::abort();
  });
  report("almacén", ours, scan);
  return 0;
}

// Fills the service's products table, signs in, searches over HTTP on loopback, and compares
// against a LIKE scan run straight on the service's connection.
int sandboxService() {
  qm::sandbox::testing::TestSandbox sandbox{qm::sandbox::sandboxParts()};
  auto& storage = sandbox.server->storage();
  storage.transaction([&](SQLite::Database& db) {
    // One prepared statement is bound, executed and reset per row; price and cost are bound as the
    // strings bulkProduct gives.
    SQLite::Statement insert(db,
                             "INSERT INTO products (idempresa, tipo, product_name, marca, product_code, barcode, "
                             "product_price, fproduct_price) VALUES (1, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kProducts; ++i) {
      auto p = bulkProduct(i);
      insert.bind(1, p.service ? "S" : "P");
      insert.bind(2, p.name);
      insert.bind(3, p.brand);
      insert.bind(4, p.code);
      insert.bind(5, p.barcode);
      insert.bind(6, p.price);
      insert.bind(7, p.cost);
      insert.exec();
      insert.reset();
    }
    return 0;
  });
  // The token and a user whose location id is 1 go into an in-memory settings profile, matching
  // the loc=1 in each request.
  auto token = sandbox.signIn(1, 1, 1);

  auto settingsStore = qm::SettingsStore::open(":memory:").value();
  qm::Settings settings(*settingsStore, "bench");
  settings.set("qm_token", token);
  settings.set("qm_user", R"({"id":1,"location":{"id":"1"}})");
  qm::service::ServiceHub hub({"http://127.0.0.1:" + std::to_string(sandbox.server->port()) + "/backend/seller",
                               qm::sandbox::testing::kApiKey, false});
  qm::service::ServiceClient client(hub, settings, {});

  auto ours = time([&](const std::string& q) {
    qm::service::RequestOptions o;
    o.query = {{"search_text", q}, {"limit", "20"}, {"offset", "0"}, {"loc", "1"}};
    auto answer = client.get("/products", o);
    if (!answer || (q == "cafe" && answer->json.value("total", 0) == 0)) std::abort();
  });
  // The same scan straight on the service's table and connection, without HTTP: the baseline is
  // the cheaper side.
  auto scan = time([&](const std::string& q) {
    // ?1 appears three times, so one binding applies the pattern to name, code and barcode; the
    // count takes one step and the page is read to its end, at most 20 rows.
    storage.read([&](SQLite::Database& db) {
      SQLite::Statement count(db,
                              "SELECT COUNT(*) FROM products WHERE idempresa = 1 AND active = 1 AND "
                              "(product_name LIKE ?1 OR product_code LIKE ?1 OR barcode LIKE ?1)");
      count.bind(1, contains(q));
      count.executeStep();
      SQLite::Statement rows(db,
                             "SELECT * FROM products WHERE idempresa = 1 AND active = 1 AND "
                             "(product_name LIKE ?1 OR product_code LIKE ?1 OR barcode LIKE ?1) LIMIT 20");
      rows.bind(1, contains(q));
      while (rows.executeStep()) {
      }
      return 0;
    });
  });
  report("servicio", ours, scan);
  return 0;
}

}  // namespace

int main() {
  // A fixed directory under the system temp folder, cleared before and after the run.
  auto dir = std::filesystem::temp_directory_path() / "qm-bench-search";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::printf("%d productos, %zu búsquedas x %d pasadas\n", kProducts, kQueries.size(), kRounds);
  // QM_BENCH_ONLY=almacen|servicio runs one side (for profiling).
  const char* only = std::getenv("QM_BENCH_ONLY");
  int failed = 0;
  // Only "almacen" without an accent or "servicio" selects a side; any other value runs neither.
  // failed |= makes either side's 1 the exit code.
  if (!only || std::string(only) == "almacen") failed |= localStore(dir);
  if (!only || std::string(only) == "servicio") failed |= sandboxService();
  std::filesystem::remove_all(dir);
  return failed;
}
