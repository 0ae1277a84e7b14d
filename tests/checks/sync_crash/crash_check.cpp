// The desktop killed at any moment loses no sale: run by crash_test.sh, which kills this
// program with SIGKILL at random points and then asks it to verify.
//
//   crash_check prepare DIR   sandbox data, local store and signed-in cashier, catalogue copied
//   crash_check sell DIR      sells offline for ever, printing "SAVED <number>" once each is kept
//   crash_check upload DIR    sends the queue, over and over
//   crash_check refill DIR    replaces the catalogue with a large new one, over and over
//   crash_check verify DIR SAVED_FILE   the store is sound and holds every sale listed
//   crash_check finish DIR    sends what is left; the service holds each queued sale once
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/store/local_store.hpp"
#include "client/core/test_support.hpp"
#include "client/sync/full_sync.hpp"
#include "client/sync/sync_agent.hpp"
#include "host/plugins/plugin_sql_port.hpp"
#include "host/plugins/sql_plugin.hpp"
#include "sandbox/sandbox.hpp"
#include "src/app_routes.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using qm::testing::Fields;

// Everything a desktop run has, on files under DIR that survive a kill.
struct Desktop {
  fs::path dir;
  std::unique_ptr<qm::sandbox::Sandbox> sandbox;
  std::unique_ptr<qm::SettingsStore> settings;
  qm::host::SqlPlugin plugin;
  qm::host::PluginSqlPort port;
  std::unique_ptr<qm::store::LocalStore> local;
  std::unique_ptr<qm::Engine> engine;

  // Without the service, nothing answers at its address: the network is down.
  Desktop(fs::path d, bool withService) : dir(std::move(d)), plugin(dir / "local"), port(plugin) {
    fs::create_directories(dir / "local");
    std::string root = "http://127.0.0.1:9/api";
    if (withService) {
      qm::sandbox::SandboxOptions so;
      so.dataDir = dir / "sandbox";
      so.apiKey = qm::service::kDefaultApiKey;
      sandbox = qm::sandbox::Sandbox::start(so).value();
      root = sandbox->apiRoot();
    }
    settings = qm::SettingsStore::open(dir / "settings.db").value();
    local = qm::store::LocalStore::open(port).value();
    qm::EngineOptions o;
    o.mode = qm::AppMode::Desktop;
    o.service = qm::service::ServiceConfig{root, qm::service::kDefaultApiKey, false};
    engine = std::make_unique<qm::Engine>(
        o, qm::AssetSet::embedded(), qm::Renderer::create(qm::AssetSet::embedded().templates()).value(), *settings);
    qm::registerRoutes(*engine);
    engine->setLocalStore(local.get());
    qm::sync::AgentOptions ao;
    ao.profile = "p";
    qm::sync::attachAgent(*engine, std::make_unique<qm::sync::SyncAgent>(*engine, ao));
  }
  ~Desktop() {
    qm::sync::detachAgent(*engine);
    engine->setLocalStore(nullptr);
    if (sandbox) sandbox->stop();
  }
  qm::sync::SyncAgent& agent() { return *qm::sync::agentOf(*engine); }

  qm::http::Response send(std::string method, std::string path, const Fields& fields = {}) {
    return qm::testing::sendPage(*engine, *settings, std::move(method), std::move(path), fields);
  }
  json rows(const std::string& sql) { return local->port().select(sql, json::array()).value(); }
};

json catalogue(int n, const std::string& word) {
  json products = json::array();
  for (int i = 0; i < n; ++i)
    products.push_back({{"pid", 100000 + i},
                        {"product_name", word + " " + std::to_string(i)},
                        {"product_code", word.substr(0, 1) + std::to_string(i)},
                        {"product_price", 3.5},
                        {"qty", 5},
                        {"tipo", "P"}});
  return {{"products", products}};
}

int prepare(Desktop& d) {
  d.send("GET", "/login");
  d.send("POST", "/login", {{"username", "cajero"}, {"password", "demo1234"}});
  d.send("POST", "/select-workspace", {{"empresa_id", "1"}, {"loc_id", "1"}});
  d.send("POST", "/ventas/caja/abrir", {{"cash", "0"}});
  auto counts = d.agent().fullSync();
  if (!counts) {
    std::printf("FAIL refill: %s\n", counts.error().c_str());
    return 1;
  }
  // A first big catalogue, so a refill cut short has something to fall back on.
  if (auto done = qm::sync::applyFullSync(*d.local, catalogue(20000, "Antiguo"), "t"); !done) return 1;
  std::printf("ok   prepared\n");
  return 0;
}

int sell(Desktop& d) {
  d.engine->serviceHub().report(false);
  d.send("GET", "/ventas");
  json item = qm::testing::demoServiceItem();
  const std::regex number("(B001-[0-9]{8})");
  for (;;) {
    d.send("POST", "/ventas/carrito/agregar", {{"producto", item.dump()}});
    d.send("GET", "/ventas/cobro");
    auto kept = d.send("POST", "/ventas/cobro/confirmar");
    std::smatch m;
    if (kept.body.find("¡Venta registrada localmente!") == std::string::npos ||
        !std::regex_search(kept.body, m, number)) {
      std::printf("FAIL not saved: %s\n", kept.body.substr(0, 300).c_str());
      return 1;
    }
    // What the cashier was told: from here on the sale must survive anything.
    std::printf("SAVED %s\n", m[1].str().c_str());
    std::fflush(stdout);
  }
}

int upload(Desktop& d) {
  for (;;) d.agent().upload();
}

int refill(Desktop& d) {
  for (int round = 0;; ++round) {
    auto done = qm::sync::applyFullSync(*d.local, catalogue(20000, round % 2 ? "Antiguo" : "Nuevo"), "t");
    if (!done) {
      std::printf("FAIL refill: %s\n", done.error().c_str());
      return 1;
    }
  }
}

int verify(Desktop& d, const fs::path& savedFile) {
  int failures = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::printf("FAIL %s\n", what.c_str());
      ++failures;
    }
  };
  auto integrity = d.rows("PRAGMA integrity_check");
  check(integrity.size() == 1 && integrity[0].value("integrity_check", "") == "ok", "integrity: " + integrity.dump());
  std::set<std::string> queued;
  for (const auto& r : d.rows("SELECT serie, correlativo, status FROM offline_invoices")) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08ld", r["correlativo"].get<long>());
    queued.insert(r["serie"].get<std::string>() + "-" + digits);
  }
  std::ifstream in(savedFile);
  std::string word, number;
  int told = 0;
  while (in >> word >> number)
    if (word == "SAVED") {
      ++told;
      check(queued.count(number) == 1, "sale shown as saved is gone: " + number);
    }
  // A refill cut short: the whole old catalogue or the whole new one, and the search agrees.
  auto products = d.rows("SELECT COUNT(*) AS n FROM products_cache WHERE pid >= 100000")[0]["n"].get<long>();
  auto kinds = d.rows("SELECT COUNT(DISTINCT substr(product_name, 1, 5)) AS n FROM products_cache WHERE pid >= 100000");
  check(kinds[0]["n"].get<long>() == 1, "old and new products mixed: " + kinds.dump());
  auto indexed =
      d.rows("SELECT COUNT(*) AS n FROM products_search WHERE products_search MATCH '\"tiguo\" OR \"uevo\"'");
  check(products == 20000, "catalogue half replaced: " + std::to_string(products));
  check(indexed[0]["n"].get<long>() == products, "search index out of step: " + indexed.dump());
  std::printf("%s verified: %d told saved, %zu queued, %ld products\n", failures ? "FAIL" : "ok  ", told, queued.size(),
              products);
  return failures ? 1 : 0;
}

int finish(Desktop& d) {
  for (int i = 0; i < 20 && !d.rows("SELECT 1 FROM offline_invoices WHERE status = 'PENDIENTE'").empty(); ++i)
    d.agent().upload();
  auto left = d.rows("SELECT status, COUNT(*) AS n FROM offline_invoices GROUP BY status");
  SQLite::Database db((d.dir / "sandbox" / "sandbox.db").string(), SQLite::OPEN_READONLY);
  SQLite::Statement q(
      db, "SELECT COUNT(*), COUNT(DISTINCT idempotency_key) FROM invoices WHERE idempotency_key IS NOT NULL");
  q.executeStep();
  const long documents = q.getColumn(0).getInt64(), keys = q.getColumn(1).getInt64();
  long queued = 0;
  for (const auto& r : left) queued += r["n"].get<long>();
  const bool ok = left.size() == 1 && left[0]["status"] == "SYNCED" && documents == queued && keys == queued;
  std::printf("%s finished: queue %s, %ld documents in the service for %ld queued sales\n", ok ? "ok  " : "FAIL",
              left.dump().c_str(), documents, queued);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: %s prepare|sell|upload|refill|verify|finish DIR [SAVED]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  Desktop d(argv[2], mode != "sell");
  if (mode == "prepare") return prepare(d);
  if (mode == "sell") return sell(d);
  if (mode == "upload") return upload(d);
  if (mode == "refill") return refill(d);
  if (mode == "verify" && argc == 4) return verify(d, argv[3]);
  if (mode == "finish") return finish(d);
  return 2;
}
