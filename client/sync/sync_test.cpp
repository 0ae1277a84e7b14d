// The local store's refill and the upload of the sales queued offline: the rules on a store of
// their own, then the whole path on the desktop engine against the sandbox, with faults.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <thread>

#include "client/core/screen_test.hpp"
#include "client/core/store/local_store.hpp"
#include "client/core/store/product_search.hpp"
#include "client/core/store/test_file_port.hpp"
#include "client/sales/sales_routes.hpp"
#include "client/sync/full_sync.hpp"
#include "client/sync/sync_agent.hpp"
#include "client/sync/sync_routes.hpp"
#include "client/sync/upload.hpp"

namespace qm::sync {
namespace {

using nlohmann::json;

struct StoreTest : ::testing::Test {
  std::filesystem::path file = std::filesystem::temp_directory_path() /
                               ("qm-sync-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
  std::unique_ptr<store::testing::FilePort> port;
  std::unique_ptr<store::LocalStore> local;
  void SetUp() override {
    std::filesystem::remove(file);
    port = std::make_unique<store::testing::FilePort>(file);
    local = store::LocalStore::open(*port).value();
  }
  void TearDown() override {
    local.reset();
    port.reset();
    std::filesystem::remove(file);
  }
  json rows(const std::string& sql) { return local->port().select(sql, json::array()).value(); }
  long count(const std::string& table) { return rows("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<long>(); }
  std::string setting(const std::string& key) { return local->getLocalSetting(key).value().value_or(""); }
};

json product(int pid, const std::string& name) {
  return {{"pid", pid},           {"product_name", name},    {"product_code", "P" + std::to_string(pid)},
          {"product_price", 2.5}, {"taxrate", 18},           {"qty", 10},
          {"tipo", "P"},          {"idtipoafectacion", "10"}};
}

TEST_F(StoreTest, FullSyncReplacesListsAndFollowsTheServiceNumbering) {
  ASSERT_TRUE(local->setLocalSetting("last_corr_B_B001", "20"));
  ASSERT_TRUE(
      local->port().execute("INSERT INTO customers_cache(id, name) VALUES (7, 'Cliente guardado')", json::array()));
  ASSERT_TRUE(
      local->port().execute("INSERT INTO products_cache(pid, product_name) VALUES (99, 'Viejo')", json::array()));
  json data = {
      {"products", {product(1, "Café de altura"), product(2, "Azúcar rubia")}},
      {"customers", json::array()},  // empty: the stored customers stay
      {"series", {{{"id", 3}, {"serie", "B001"}, {"idtipocomprobante", "03"}}}},
      {"company", {{"id", 1}, {"cname", "Bodega Don Lucho"}, {"ruc", "20999123458"}}},
      {"credentials_sunat", {{"id", 1}, {"vencimiento", "2027-05-01"}, {"clavesol", "secreta"}}},
      {"recent_invoices",
       {{{"id", 10}, {"tipocomprobante", "03"}, {"serie", "B001"}, {"tid", "14"}, {"status_sunat", "ACEPTADO"}},
        {{"id", 11}, {"tipocomprobante", "B"}, {"serie", "B001"}, {"tid", 16}},
        {{"id", 12}, {"tipocomprobante", "01"}, {"serie", "F001"}, {"tid", "x"}}}},
      {"dashboard_stats", {{"ventas_hoy", 3}}},
  };
  auto counts = applyFullSync(*local, data, "2026-12-14T10:00:00Z");
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->products, 2);
  EXPECT_EQ(counts->clients, 0);

  EXPECT_EQ(count("products_cache"), 2);
  EXPECT_EQ(rows("SELECT product_currency FROM products_cache WHERE pid = 1")[0]["product_currency"], "PEN");
  EXPECT_EQ(count("customers_cache"), 1);
  // The key takes the service's highest number, even below what was stored; a bad number reads 0.
  EXPECT_EQ(setting("last_corr_B_B001"), "16");
  EXPECT_EQ(setting("last_corr_F_F001"), "0");
  auto inv = rows("SELECT iid, fecha, sunat, correlativo FROM invoices_cache WHERE id = 10")[0];
  EXPECT_EQ(inv["iid"], 10);
  EXPECT_EQ(inv["sunat"], "ACEPTADO");
  EXPECT_EQ(inv["correlativo"], "14");
  EXPECT_EQ(rows("SELECT cname FROM company_info")[0]["cname"], "Bodega Don Lucho");
  EXPECT_EQ(rows("SELECT data FROM dashboard_cache")[0]["data"], R"({"ventas_hoy":3})");
  // The search index follows the new catalogue.
  auto found = store::searchProducts(*local, "cafe", 10, 0);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->total, 1);
  EXPECT_EQ(found->rows[0]["pid"], 1);
  EXPECT_EQ(store::searchProducts(*local, "viejo", 10, 0)->total, 0);
  // Later edits still reach the index (its triggers are back).
  ASSERT_TRUE(
      local->port().execute("UPDATE products_cache SET product_name = 'Té verde' WHERE pid = 2", json::array()));
  EXPECT_EQ(store::searchProducts(*local, "te verde", 10, 0)->total, 1);
}

// A list that cannot be written leaves its table exactly as it was, index included.
TEST_F(StoreTest, AFailedTableKeepsItsPreviousRows) {
  ASSERT_TRUE(applyFullSync(*local, {{"products", {product(1, "Arroz"), product(2, "Fideos")}}}, "t"));
  json broken = json::array();
  for (int i = 0; i < 600; ++i) broken.push_back(product(100 + i, "Nuevo " + std::to_string(i)));
  broken[450] = "no es un producto";
  auto failed = applyFullSync(*local, {{"locations", {{{"id", 1}, {"name", "Principal"}}}}, {"products", broken}}, "t");
  ASSERT_FALSE(failed);
  EXPECT_EQ(count("locations"), 1);  // replaced before the failure: kept
  EXPECT_EQ(count("products_cache"), 2);
  EXPECT_EQ(store::searchProducts(*local, "fideos", 10, 0)->total, 1);
  EXPECT_EQ(store::searchProducts(*local, "nuevo", 10, 0)->total, 0);
}

void queue(store::LocalStore& local, const std::string& actor, int correlativo, const std::string& payload) {
  ASSERT_TRUE(local.port().execute(
      "INSERT INTO offline_invoices(loc, empresa_id, actor_id, tipocomprobante, serie, correlativo, status, payload) "
      "VALUES ('1', '1', ?, 'B', 'B001', ?, 'PENDIENTE', ?)",
      json::array({actor, correlativo, payload})));
}

TEST_F(StoreTest, UploadMarksEachSaleByTheServiceAnswer) {
  queue(*local, "7", 1, "refused");
  queue(*local, "7", 2, "accepted");
  queue(*local, "7", 3, "server-error");
  queue(*local, "8", 4, "accepted");  // another employee's: stays queued
  std::vector<std::string> sent;
  auto send = [&](const std::string& payload) {
    sent.push_back(payload);
    if (payload == "refused") return SendOutcome{SendOutcome::Kind::Refused, "La serie no existe"};
    if (payload == "server-error") return SendOutcome{SendOutcome::Kind::Failed, "Error 503"};
    return SendOutcome{SendOutcome::Kind::Accepted, {}};
  };
  auto result = uploadQueuedSales(
      *local, {"1", "1", "7"}, [] { return true; }, send);
  EXPECT_EQ(sent, (std::vector<std::string>{"refused", "accepted", "server-error"}));
  EXPECT_EQ(result.uploaded, 1);
  EXPECT_EQ(result.refused, 1);
  EXPECT_EQ(result.failed, 1);
  ASSERT_EQ(result.refusals.size(), 1u);
  EXPECT_EQ(result.refusals[0], "B001-00000001: La serie no existe");
  auto states = rows("SELECT correlativo, status, respuesta FROM offline_invoices ORDER BY id");
  EXPECT_EQ(states[0]["status"], "RECHAZADO");
  EXPECT_EQ(states[0]["respuesta"], "La serie no existe");
  EXPECT_EQ(states[1]["status"], "SYNCED");
  EXPECT_EQ(states[2]["status"], "PENDIENTE");
  EXPECT_EQ(states[3]["status"], "PENDIENTE");
  auto counts = queueCounts(*local, {"1", "1", "7"});
  EXPECT_EQ(counts.pending, 1);
  EXPECT_EQ(counts.refused, 1);

  // A refused sale is not sent again by itself; the pending one is.
  sent.clear();
  uploadQueuedSales(
      *local, {"1", "1", "7"}, [] { return true; }, send);
  EXPECT_EQ(sent, (std::vector<std::string>{"server-error"}));

  // Clearing the local data keeps what still has to reach the service.
  ASSERT_TRUE(local->clearAllData());
  EXPECT_EQ(count("offline_invoices"), 3);
}

TEST_F(StoreTest, UploadStopsWhenTheSessionChangesOrTheServiceIsGone) {
  for (int i = 1; i <= 3; ++i) queue(*local, "7", i, "sale-" + std::to_string(i));
  int asked = 0;
  std::vector<std::string> sent;
  auto accept = [&](const std::string& p) {
    sent.push_back(p);
    return SendOutcome{SendOutcome::Kind::Accepted, {}};
  };
  // Signed out after the first sale went: the second is not sent.
  auto result = uploadQueuedSales(
      *local, {"1", "1", "7"}, [&] { return ++asked <= 1; }, accept);
  EXPECT_TRUE(result.interrupted);
  EXPECT_EQ(sent, (std::vector<std::string>{"sale-1"}));

  sent.clear();
  auto unreachable = [&](const std::string& p) {
    sent.push_back(p);
    return SendOutcome{SendOutcome::Kind::Unreachable, "Sin conexión"};
  };
  result = uploadQueuedSales(
      *local, {"1", "1", "7"}, [] { return true; }, unreachable);
  EXPECT_EQ(sent, (std::vector<std::string>{"sale-2"}));  // the rest waits for the next run
  EXPECT_EQ(queueCounts(*local, {"1", "1", "7"}).pending, 2);
  // No session, no upload.
  EXPECT_EQ(uploadQueuedSales(
                *local, {"1", "", "7"}, [] { return true; }, accept)
                .uploaded,
            0);
}

// The desktop engine against the sandbox: refill, sell without network, upload when it is back.
struct DesktopSync : testing::ScreenTest {
  void registerScreens(Engine& e) override {
    sales::registerSalesScreens(e);
    registerSyncRoutes(e);
  }
  void SetUp() override {
    engineOptions.mode = AppMode::Desktop;
    ScreenTest::SetUp();
    openLocalStore();
    AgentOptions o;
    o.profile = "p";
    attachAgent(*engine, std::make_unique<SyncAgent>(*engine, o));
  }
  void TearDown() override {
    detachAgent(*engine);
    ScreenTest::TearDown();
  }
  SyncAgent& worker() { return *agentOf(*engine); }
  json rows(const std::string& sql) { return local->port().select(sql, json::array()).value(); }

  // A sale of one service (no stock to run out), charged in cash.
  void sell() {
    json item = testing::demoServiceItem();
    post("/ventas/carrito/agregar", {{"producto", item.dump()}});
    get("/ventas/cobro");
    auto kept = post("/ventas/cobro/confirmar", {});
    ASSERT_TRUE(has(kept, "¡Venta registrada localmente!")) << kept.body.substr(0, 400) << notices(kept);
  }
  // Nothing reaches the service until networkBack.
  void networkDown() {
    control("POST", "/_faults", {{"mode", "drop"}, {"count", "0"}});
    engine->serviceHub().report(false);
  }
  void networkBack() {
    control("DELETE", "/_faults");
    engine->serviceHub().report(true);
  }
  // The signed-in session's queue.
  QueueOwner owner() {
    auto s = session::readSession(Settings(*store, "p"), true, true);
    return {s.idempresa, s.loc, s.empleadoId};
  }
};

TEST_F(DesktopSync, SalesTakenOfflineReachTheServiceExactlyOnceThroughFaults) {
  signIn("cajero");
  post("/ventas/caja/abrir", {{"cash", "0"}});
  auto counts = worker().fullSync();
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_GT(counts->products, 0);
  EXPECT_GT(rows("SELECT COUNT(*) AS n FROM local_series")[0]["n"].get<long>(), 0);

  // The network goes; the sale screen sells from the local copy.
  networkDown();
  get("/ventas", false);
  const int sales = 1000;
  for (int i = 0; i < sales; ++i) {
    sell();
    if (HasFatalFailure()) return;
  }
  auto status = get("/sync/estado");
  EXPECT_TRUE(has(status, "1000 pendientes")) << status.body;
  EXPECT_TRUE(has(status, "Sin conexión"));

  // Back, through a bad line: connections dropped before and after the service stored the sale,
  // and the service overloaded.
  networkBack();
  control("POST", "/_faults",
          {{"modes", "drop,503,drop-after"},
           {"chance", "25"},
           {"seed", "11"},
           {"path", "/generar_comprobante"},
           {"count", "0"}});
  int uploaded = 0;
  for (int round = 0; round < 3000 && queueCounts(*local, owner()).pending > 0; ++round)
    uploaded += worker().upload().uploaded;
  control("DELETE", "/_faults");
  auto left = rows("SELECT status, COUNT(*) AS n FROM offline_invoices GROUP BY status");
  ASSERT_EQ(left.size(), 1u) << left.dump();
  EXPECT_EQ(left[0]["status"], "SYNCED");
  EXPECT_EQ(left[0]["n"], sales);
  EXPECT_EQ(uploaded, sales);
  // One document per queued sale, whatever was lost on the way.
  auto db = sandboxDb();
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM invoices WHERE idempotency_key IS NOT NULL").getInt(), sales);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(DISTINCT idempotency_key) FROM invoices").getInt(), sales);
  auto stats = control("GET", "/_stats");
  EXPECT_GT(stats["data"]["paths"].value("/generar_comprobante", 0L), sales) << stats.dump();  // faults made it retry
  auto after = get("/sync/estado");
  EXPECT_FALSE(has(after, "pendiente")) << after.body;
  EXPECT_TRUE(has(after, "En línea"));
  EXPECT_NE(notices(after).find("ventas pendientes"), std::string::npos) << notices(after);
}

TEST_F(DesktopSync, ARefusedSaleWaitsVisiblyAndAnotherEmployeesSalesStayQueued) {
  signIn("cajero");
  post("/ventas/caja/abrir", {{"cash", "0"}});
  ASSERT_TRUE(worker().fullSync());
  networkDown();
  get("/ventas", false);
  sell();
  sell();
  networkBack();
  // The first sale's series disappears from its request: the service refuses it for good.
  auto first = rows("SELECT id, payload FROM offline_invoices ORDER BY id LIMIT 1")[0];
  auto payload = json::parse(first["payload"].get<std::string>());
  payload["tipocomp"] = "X";
  ASSERT_TRUE(local->port().execute("UPDATE offline_invoices SET payload = ? WHERE id = ?",
                                    json::array({payload.dump(), first["id"]})));

  // The owner signed in on this device does not send the cashier's sales.
  signIn("dueno");
  EXPECT_EQ(worker().upload().uploaded, 0);
  signIn("cajero");
  get("/sync/estado");  // the header, polling while the sales go
  auto result = worker().upload();
  EXPECT_EQ(result.uploaded, 1);
  EXPECT_EQ(result.refused, 1);
  auto status = get("/sync/estado");
  EXPECT_TRUE(has(status, "0 pendientes · 1 rechazada")) << status.body;
  EXPECT_NE(notices(status).find("Tipo de comprobante no válido"), std::string::npos) << notices(status);
  auto list = get("/sync/pendientes");
  EXPECT_TRUE(has(list, "Rechazada"));
  EXPECT_TRUE(has(list, "Tipo de comprobante no válido"));
  // Not sent again by the next runs.
  EXPECT_EQ(worker().upload().refused, 0);
  // Signing out warns that a sale is still on this device.
  auto page = get("/ventas", false);
  EXPECT_TRUE(has(page, "Hay 1 venta guardada en este equipo")) << page.body.substr(0, 300);
}

TEST_F(DesktopSync, TheScreenIsToldWhenTheConnectionChanges) {
  signIn("dueno");
  auto first = get("/sync/estado");
  EXPECT_FALSE(events(first).contains("qm:connection-changed"));
  engine->serviceHub().report(false);
  auto lost = get("/sync/estado");
  EXPECT_TRUE(has(lost, "Sin conexión"));
  EXPECT_NE(lost.header("HX-Trigger-After-Settle").value_or("").find("qm:connection-changed"), std::string::npos);
  // The worker's probe finds the service again by itself.
  engine->serviceHub().report(false);
  ASSERT_FALSE(worker().online());
  worker().start();
  for (int i = 0; i < 100 && !worker().online(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(worker().online());
  auto back = get("/sync/estado");
  EXPECT_TRUE(has(back, "En línea"));
  EXPECT_NE(back.header("HX-Trigger-After-Settle").value_or("").find("qm:connection-changed"), std::string::npos);
}

TEST_F(DesktopSync, OfflineSeriesSettingsAreKeptOnThisDevice) {
  signIn("dueno");
  auto dialog = get("/sync/ajustes");
  ASSERT_TRUE(has(dialog, "Ajustes de Punto de Venta")) << notices(dialog);
  EXPECT_TRUE(has(dialog, "Serie para Boletas (B)"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(dialog.body, m, std::regex("<option value=\"([0-9]+)\"[^>]*>B001<")));
  auto saved = post("/sync/ajustes/guardar", {{"offline_serie_B", m[1].str()}, {"offline_serie_F", ""}});
  EXPECT_NE(notices(saved).find("Configuración de Punto de Venta guardada"), std::string::npos);
  EXPECT_EQ(local->getLocalSetting("offline_serie_B").value().value_or(""), m[1].str());
  EXPECT_TRUE(has(get("/sync/ajustes"), "selected>B001<"));
}

}  // namespace
}  // namespace qm::sync
