// The full synchronisation of a large catalogue into the desktop's local store, from a recorded
// answer (100,000 products and 50,000 customers), through the SQL plug-in as on the desktop.
// Baseline in the same run: a bare prepared statement inserting the same rows into the same
// tables of another store, one transaction. Meanwhile a cashier saves a sale offline: its commit
// time is what the synchronisation costs the till.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/core/store/local_store.hpp"
#include "client/sales/payment/offline_sale.hpp"
#include "client/sync/full_sync.hpp"
#include "host/plugins/plugin_sql_port.hpp"
#include "host/plugins/sql_plugin.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
// The two counts set the size of the recorded answer and, summed to 150,000 rows, the numerator of
// both rows-per-second rates.
constexpr int kProducts = 100000;
constexpr int kCustomers = 50000;

// Milliseconds on the steady clock since t0, kept as a double so a commit shorter than a
// millisecond keeps its fraction.
double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Every value is derived from the loop index, so each run builds the same rows; e.g. product i =
// 23 gets pid 24, name "Leche marca 2 x 3 kg" (words[23 % 10], 23 / 10, 1 + 23 % 7), code
// "P100023", price 1.5 + 23 / 10.0 = 3.8 and qty 23.
json recordedAnswer() {
  const char* words[] = {"Arroz",  "Azúcar", "Café",     "Leche", "Aceite",
                         "Fideos", "Atún",   "Galletas", "Jabón", "Gaseosa"};
  json products = json::array(), customers = json::array();
  // Every 20th product (i % 20 == 0) is tipo "S" and the rest "P"; barcodes step up by one from a
  // fixed base, so no two repeat.
  for (int i = 0; i < kProducts; ++i)
    products.push_back({{"pid", i + 1},
                        {"product_name", std::string(words[i % 10]) + " marca " + std::to_string(i / 10) + " x " +
                                             std::to_string(1 + i % 7) + " kg"},
                        {"product_code", "P" + std::to_string(100000 + i)},
                        {"product_price", 1.5 + (i % 300) / 10.0},
                        {"product_currency", "PEN"},
                        {"fproduct_price", 1.0 + (i % 200) / 10.0},
                        {"taxrate", 18},
                        {"qty", i % 50},
                        {"unit", "NIU"},
                        {"pcat", std::to_string(1 + i % 12)},
                        {"idtipoafectacion", "10"},
                        {"tipo", i % 20 == 0 ? "S" : "P"},
                        {"unit_code", "NIU"},
                        {"barcode", std::to_string(7750000000000LL + i)},
                        {"marca", "Marca " + std::to_string(i % 90)}});
  for (int i = 0; i < kCustomers; ++i)
    customers.push_back({{"id", i + 1},
                         {"name", "Cliente " + std::to_string(i) + " Quispe Mamani"},
                         {"numdoc", std::to_string(40000000 + i)},
                         {"iddoc", "1"},
                         {"address", "Av. Los Próceres " + std::to_string(i % 900) + ", Lima"},
                         {"email", "cliente" + std::to_string(i) + "@correo.pe"}});
  return {{"status", "Success"}, {"data", {{"products", products}, {"customers", customers}}}};
}

// The same rows, one prepared statement per table, bound and stepped row by row.
double bareInsert(const std::filesystem::path& dir, const json& data) {
  {
    // The inner block opens the store through the plug-in only to lay down its tables, and the
    // plug-in and port are destroyed at the closing brace before the raw connection below opens
    // the same file.
    qm::host::SqlPlugin plugin(dir);
    qm::host::PluginSqlPort port(plugin);
    (void)qm::store::LocalStore::open(port).value();  // the same schema, index and triggers
  }
  sqlite3* db = nullptr;
  sqlite3_open((dir / "quillmar.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  auto t0 = Clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  // Binds each key by its JSON type: integers as int64 (taxrate 18), other numbers as double
  // (price 3.8), anything else as text, which SQLITE_TRANSIENT makes SQLite copy. The index
  // restarts at 1 for each row, so the order of keys must match the order of the placeholders.
  auto insert = [&](const char* sql, const json& rows, const std::vector<const char*>& keys) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    for (const auto& r : rows) {
      int i = 1;
      for (const char* k : keys) {
        const auto& v = r[k];
        if (v.is_number_integer())
          sqlite3_bind_int64(st, i++, v.get<long long>());
        else if (v.is_number())
          sqlite3_bind_double(st, i++, v.get<double>());
        else
          sqlite3_bind_text(st, i++, v.get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
      }
      // A step that does not finish aborts the run, so a rejected row cannot produce a fast but
      // partial baseline; reset lets the one statement serve the next row, whose values overwrite
      // every binding.
      if (sqlite3_step(st) != SQLITE_DONE) std::abort();
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  };
  // Fifteen keys for fifteen placeholders, in the same column order.
  insert(
      "INSERT INTO products_cache (pid, product_name, product_code, product_price, product_currency, fproduct_price, "
      "taxrate, qty, unit, pcat, idtipoafectacion, tipo, unit_code, barcode, marca) VALUES "
      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      data["products"],
      {"pid", "product_name", "product_code", "product_price", "product_currency", "fproduct_price", "taxrate", "qty",
       "unit", "pcat", "idtipoafectacion", "tipo", "unit_code", "barcode", "marca"});
  insert("INSERT INTO customers_cache (id, name, numdoc, iddoc, address, email) VALUES (?, ?, ?, ?, ?, ?)",
         data["customers"], {"id", "name", "numdoc", "iddoc", "address", "email"});
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double ms = msSince(t0);
  sqlite3_close(db);
  return ms;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  // The process id in the directory name keeps two runs from sharing files; separate bare and ours
  // folders keep the baseline and the store on different databases.
  auto root = fs::temp_directory_path() / ("qm-bench-sync-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "bare");
  fs::create_directories(root / "ours");
  auto t0 = Clock::now();
  // Building includes dumping to text; parsing is timed on its own because a real answer arrives
  // as text.
  auto answerText = recordedAnswer().dump();
  std::printf("recorded answer: %d products, %d customers, %.1f MB (built in %.0f ms)\n", kProducts, kCustomers,
              static_cast<double>(answerText.size()) / 1e6, msSince(t0));
  t0 = Clock::now();
  auto answer = json::parse(answerText);
  const double parseMs = msSince(t0);
  const double rows = kProducts + kCustomers;

  // The baseline runs first, before the store in the ours folder is opened.
  const double bareMs = bareInsert(root / "bare", answer["data"]);

  qm::host::SqlPlugin plugin(root / "ours");
  qm::host::PluginSqlPort port(plugin);
  auto store = qm::store::LocalStore::open(port).value();
  // A catalogue already there, as on a desktop that synchronised yesterday.
  if (!qm::sync::applyFullSync(*store, answer["data"], "ayer")) return 1;

  // A cashier saving a sale every 100 ms for as long as the synchronisation runs.
  std::atomic<bool> started{false}, finished{false};
  // commits and lost are written only by the cashier thread and read only after join.
  std::vector<double> commits;
  bool lost = false;
  // The thread spins until started is set, then sleeps 100 ms before each sale; finished is
  // checked only before the sleep, so one more sale can be saved after the synchronisation has
  // ended.
  std::thread cashier([&] {
    while (!started) std::this_thread::yield();
    while (!finished) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      qm::sales::OfflineSale sale{"1",
                                  "1",
                                  "3",
                                  "B",
                                  "B001",
                                  "",
                                  "CLIENTE VARIOS",
                                  "",
                                  "10.00",
                                  "8.47",
                                  "1.53",
                                  "PEN",
                                  json{{"total", "10.00"}}};
      // Only the save is timed; a failed save is not recorded as a time but sets lost.
      auto t = Clock::now();
      auto saved = qm::sales::saveOfflineSale(*store, sale, "2026-12-14T10:00:00Z");
      if (saved)
        commits.push_back(msSince(t));
      else
        lost = true;
    }
  });
  // started is set after t0, so every sale overlaps the timed window.
  t0 = Clock::now();
  started = true;
  auto counts = qm::sync::applyFullSync(*store, answer["data"], "hoy");
  const double oursMs = msSince(t0);
  // finished is set and the thread joined before counts is checked, so no early return leaves the
  // thread running.
  finished = true;
  cashier.join();
  if (!counts) {
    std::fprintf(stderr, "%s\n", counts.error().c_str());
    return 1;
  }
  std::sort(commits.begin(), commits.end());
  // The median is the middle of the sorted times, e.g. 7 commits give index 3, the fourth fastest;
  // -1 marks a run with no commits.
  const double saleP50 = commits.empty() ? -1 : commits[commits.size() / 2];
  const double saleMax = commits.empty() ? -1 : commits.back();
  const bool salesOk = !lost && !commits.empty();
  // Rates are rows / ms * 1000, e.g. 150,000 rows in 3,000 ms give 50,000 rows/s; the store passes
  // when its rate is at least half the baseline's.
  const double bareRate = rows / bareMs * 1000, oursRate = rows / oursMs * 1000;
  std::printf("answer parsed                    %8.0f ms\n", parseMs);
  std::printf("baseline bare prepared inserts   %8.0f ms  %9.0f rows/s\n", bareMs, bareRate);
  std::printf("full synchronisation (store)     %8.0f ms  %9.0f rows/s\n", oursMs, oursRate);
  std::printf("rate ratio ours / baseline %.2f (target >= 0.50) %s\n", oursRate / bareRate,
              oursRate / bareRate >= 0.5 ? "OK" : "FALLA");
  std::printf("%zu offline sales saved during it: commit p50 %.1f ms, max %.1f ms %s\n", commits.size(), saleP50,
              saleMax, salesOk ? "" : "(FALLA: una venta no se guardó)");
  fs::remove_all(root);
  // The exit code is 0 only when both the rate ratio and the sales check pass.
  return oursRate / bareRate >= 0.5 && salesOk ? 0 : 1;
}
