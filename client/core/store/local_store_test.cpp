#include "client/core/store/local_store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/core/log.hpp"
#include "client/core/store/product_search.hpp"
#include "host/plugins/plugin_sql_port.hpp"
#include "host/plugins/sql_plugin.hpp"

namespace qm::store {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The tables as the sale, numbering and upload code expect them: name, declared
// type, " PK" for the key and "=" with the default when there is one.
const std::map<std::string, std::vector<std::string>> kSchema = {
    {"offline_settings", {"key TEXT PK", "value TEXT"}},
    {"products_cache",
     {"pid INTEGER PK", "product_name TEXT", "product_code TEXT", "product_price REAL", "product_currency TEXT ='PEN'",
      "fproduct_price REAL", "taxrate REAL", "qty REAL", "unit TEXT", "pcat TEXT", "idtipoafectacion TEXT", "tipo TEXT",
      "unit_code TEXT", "barcode TEXT", "marca TEXT", "search_key TEXT"}},
    {"customers_cache", {"id INTEGER PK", "name TEXT", "numdoc TEXT", "iddoc TEXT", "address TEXT", "email TEXT"}},
    {"local_series", {"id INTEGER PK", "serie TEXT", "idtipocomprobante TEXT"}},
    {"invoices_cache",
     {"id INTEGER PK", "iid INTEGER", "numf TEXT", "invoicedate TEXT", "fecha TEXT", "name TEXT", "numdoc TEXT",
      "total REAL", "status TEXT", "sunat TEXT", "tipocomprobante TEXT", "serie TEXT", "correlativo TEXT",
      "respuesta TEXT"}},
    {"invoice_items_cache",
     {"id INTEGER PK", "tid INTEGER", "product TEXT", "qty REAL", "price REAL", "subtotal REAL", "unit TEXT"}},
    {"dashboard_cache", {"id INTEGER PK", "data TEXT", "last_updated TEXT"}},
    {"offline_invoices",
     {"id INTEGER PK", "loc TEXT", "tipocomprobante TEXT", "serie TEXT", "correlativo INTEGER", "customer_id INTEGER",
      "customer_name TEXT", "customer_doc TEXT", "total REAL", "subtotal REAL", "tax REAL", "moneda TEXT", "fecha TEXT",
      "status TEXT ='PENDIENTE'", "payload TEXT", "empresa_id TEXT", "actor_id TEXT", "respuesta TEXT"}},
    {"locations", {"id INTEGER PK", "name TEXT", "address TEXT", "phone TEXT", "email TEXT"}},
    {"warehouses", {"id INTEGER PK", "title TEXT", "loc INTEGER"}},
    {"categories", {"id INTEGER PK", "title TEXT", "extra TEXT"}},
    {"company_info",
     {"id INTEGER PK", "cname TEXT", "ruc TEXT", "email TEXT", "website TEXT", "phone TEXT", "phone_secondary TEXT",
      "business_description TEXT", "address TEXT", "city TEXT", "region TEXT", "country TEXT", "ubigeo TEXT",
      "logo TEXT", "taxid TEXT", "modo_igv TEXT", "precio_igv TEXT", "codigosunat TEXT", "modo INTEGER"}},
    {"credentials_sunat", {"id INTEGER PK", "vencimiento TEXT"}},
    {"register_cache", {"id INTEGER PK", "data TEXT", "last_updated TEXT"}},
    {"accounts", {"id INTEGER PK", "holder TEXT", "acn TEXT", "lastbal REAL"}},
    {"units", {"id INTEGER PK", "code TEXT", "name TEXT"}},
    {"currencies", {"id INTEGER PK", "code TEXT", "symbol TEXT", "name TEXT"}},
    {"doc_types", {"id INTEGER PK", "idtipocomprobante TEXT", "nombre_docu TEXT", "numtipo_comprobante TEXT"}},
    {"tax_types", {"id INTEGER PK", "descripcion TEXT"}},
    {"operation_types", {"id INTEGER PK", "descripcion TEXT"}},
    {"price_types", {"id INTEGER PK", "descripcion TEXT"}},
    {"quotes_cache",
     {"id INTEGER PK", "tid TEXT", "invoicedate TEXT", "name TEXT", "numdoc TEXT", "total REAL", "status TEXT",
      "notes TEXT"}},
    {"quote_items_cache",
     {"id INTEGER PK", "tid INTEGER", "product TEXT", "qty REAL", "price REAL", "subtotal REAL", "unit TEXT"}},
    {"purchases_cache",
     {"id INTEGER PK", "tid TEXT", "invoicedate TEXT", "supplier_name TEXT", "total REAL", "status TEXT",
      "notes TEXT"}},
    {"purchase_items_cache",
     {"id INTEGER PK", "tid INTEGER", "product TEXT", "qty REAL", "price REAL", "subtotal REAL", "unit TEXT"}},
};

// What an older client left behind: no product_currency, no empresa_id/actor_id,
// no company website/phones/description, and the SOL secrets on disk.
const char* const kOldestSchema[] = {
    "CREATE TABLE offline_settings (key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE products_cache (pid INTEGER PRIMARY KEY, product_name TEXT, product_code TEXT, product_price REAL, "
    "fproduct_price REAL, taxrate REAL, qty REAL, unit TEXT, pcat TEXT, idtipoafectacion TEXT, tipo TEXT, "
    "unit_code TEXT)",
    "CREATE TABLE offline_invoices (id INTEGER PRIMARY KEY AUTOINCREMENT, loc TEXT, tipocomprobante TEXT, serie TEXT, "
    "correlativo INTEGER, customer_id INTEGER, customer_name TEXT, customer_doc TEXT, total REAL, subtotal REAL, "
    "tax REAL, moneda TEXT, fecha TEXT, status TEXT DEFAULT 'PENDIENTE', payload TEXT)",
    "CREATE TABLE company_info (id INTEGER PRIMARY KEY, cname TEXT, ruc TEXT, email TEXT, phone TEXT, address TEXT, "
    "city TEXT, region TEXT, country TEXT, ubigeo TEXT, logo TEXT, taxid TEXT, modo_igv TEXT, precio_igv TEXT, "
    "codigosunat TEXT, modo INTEGER)",
    "CREATE TABLE credentials_sunat (id INTEGER PRIMARY KEY, usuariosol TEXT, clavesol TEXT, certificado TEXT, "
    "vencimiento TEXT)",
    "INSERT INTO offline_settings VALUES ('last_corr_B_B001', '41')",
    "INSERT INTO products_cache (pid, product_name, product_price) VALUES (7, 'Café molido', 12.5)",
    "INSERT INTO offline_invoices (loc, tipocomprobante, serie, correlativo, total, payload, fecha) "
    "VALUES ('3', 'B', 'B001', 42, 25.0, '{\"isOffline\":true}', '2024-05-01T10:00:00Z')",
    "INSERT INTO company_info (id, cname, ruc) VALUES (1, 'Bodega Central', '20123456786')",
    "INSERT INTO credentials_sunat VALUES (1, 'USUARIO-SOL-VIEJO', 'CLAVE-SOL-SECRETA', 'CERTIFICADO-PFX-SECRETO', "
    "'2026-05-31')",
};
const char* const kSecrets[] = {"USUARIO-SOL-VIEJO", "CLAVE-SOL-SECRETA", "CERTIFICADO-PFX-SECRETO"};

// The failure's text, or "" on success.
template <typename T>
std::string errorOf(const std::expected<T, std::string>& r) {
  return r ? std::string() : r.error();
}

class LocalStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setQuiet(true);
    std::string templ = (fs::temp_directory_path() / "qm-store-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    plugin_ = std::make_unique<host::SqlPlugin>(root_);
    port_ = std::make_unique<host::PluginSqlPort>(*plugin_);
  }
  void TearDown() override {
    port_.reset();
    plugin_.reset();
    fs::remove_all(root_);
  }

  std::unique_ptr<LocalStore> openStore() {
    auto store = LocalStore::open(*port_);
    EXPECT_TRUE(store.has_value()) << store.error();
    return store ? std::move(*store) : nullptr;
  }

  Json select(const std::string& sql, Json values = Json::array()) {
    auto rows = port_->select(sql, values);
    EXPECT_TRUE(rows.has_value()) << sql << ": " << rows.error();
    return rows.value_or(Json::array());
  }
  void exec(const std::string& sql, Json values = Json::array()) {
    auto done = port_->execute(sql, values);
    ASSERT_TRUE(done.has_value()) << sql << ": " << done.error();
  }
  std::int64_t count(const std::string& table) {
    return select("SELECT COUNT(*) AS n FROM " + table).at(0).at("n").get<std::int64_t>();
  }

  // The tables and columns as SQLite reports them, in the form of kSchema.
  std::map<std::string, std::vector<std::string>> schemaOnDisk() {
    std::map<std::string, std::vector<std::string>> out;
    // The search index's own tables are the index's business.
    for (const auto& t : select("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                "AND name NOT LIKE 'products_search%'")) {
      const auto name = t.at("name").get<std::string>();
      auto& columns = out[name];
      for (const auto& c : select("PRAGMA table_xinfo(" + name + ")")) {
        std::string text = c.at("name").get<std::string>() + " " + c.at("type").get<std::string>();
        if (c.at("pk").get<int>() > 0) text += " PK";
        if (!c.at("dflt_value").is_null()) text += " =" + c.at("dflt_value").get<std::string>();
        columns.push_back(text);
      }
    }
    return out;
  }

  // Columns added to an older database come last; code names its columns, so
  // there only the set matters.
  void expectFullSchema(bool inOrder = true) {
    if (inOrder) {
      EXPECT_EQ(schemaOnDisk(), kSchema);
    } else {
      auto sorted = [](std::map<std::string, std::vector<std::string>> tables) {
        for (auto& [_, columns] : tables) std::sort(columns.begin(), columns.end());
        return tables;
      };
      EXPECT_EQ(sorted(schemaOnDisk()), sorted(kSchema));
    }
    // Ids of queued sales are never reused, even after rows are removed.
    EXPECT_NE(select("SELECT sql FROM sqlite_master WHERE name = 'offline_invoices'")
                  .at(0)
                  .at("sql")
                  .get<std::string>()
                  .find("AUTOINCREMENT"),
              std::string::npos);
  }

  // Everything SQLite has on disk for the store: the file and its write-ahead log.
  std::string bytesOnDisk() {
    std::string all;
    for (const char* name : {"quillmar.db", "quillmar.db-wal"}) {
      std::ifstream in(root_ / name, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  fs::path root_;
  std::unique_ptr<host::SqlPlugin> plugin_;
  std::unique_ptr<host::PluginSqlPort> port_;
};

TEST_F(LocalStoreTest, FreshStoreHasEveryTableAndColumnInWalWithDurableCommits) {
  auto store = openStore();
  ASSERT_TRUE(store);
  expectFullSchema();
  EXPECT_EQ(select("PRAGMA journal_mode").at(0).at("journal_mode"), "wal");
  EXPECT_EQ(select("PRAGMA synchronous").at(0).at("synchronous"), 2);  // FULL
  EXPECT_TRUE(fs::exists(root_ / "quillmar.db"));
}

TEST_F(LocalStoreTest, OpeningAgainChangesNothing) {
  {
    auto first = openStore();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->setLocalSetting("offline_serie_B", "12"));
    exec("INSERT INTO offline_invoices (serie, correlativo, empresa_id) VALUES ('B001', 5, '1')");
  }
  const auto before = schemaOnDisk();
  for (bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "new connection" : "same connection");
    if (reconnect) {
      ASSERT_TRUE(plugin_->close(Json{{"db", kLocalStoreDb}}));
    }
    auto again = openStore();
    ASSERT_TRUE(again);
    EXPECT_EQ(schemaOnDisk(), before);
    EXPECT_EQ(again->getLocalSetting("offline_serie_B").value(), "12");
    EXPECT_EQ(select("SELECT serie, correlativo, status, empresa_id FROM offline_invoices"),
              Json::parse(R"([{"serie":"B001","correlativo":5,"status":"PENDIENTE","empresa_id":"1"}])"));
  }
}

TEST_F(LocalStoreTest, SettingsRoundTrip) {
  auto store = openStore();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->getLocalSetting("last_corr_B_B001").value(), std::nullopt);

  ASSERT_TRUE(store->setLocalSetting("last_corr_B_B001", "14"));
  ASSERT_TRUE(store->setLocalSetting("last_corr_B_B001", "16"));
  EXPECT_EQ(store->getLocalSetting("last_corr_B_B001").value(), "16");
  EXPECT_EQ(count("offline_settings"), 1);

  // "" is a value of its own: no offline series chosen for that type.
  ASSERT_TRUE(store->setLocalSetting("offline_serie_F", ""));
  EXPECT_EQ(store->getLocalSetting("offline_serie_F").value(), "");
  // Texts go in as bound values, never spliced into the statement.
  ASSERT_TRUE(store->setLocalSetting("nota'); DROP TABLE offline_settings; --", "Año ñandú"));
  EXPECT_EQ(store->getLocalSetting("nota'); DROP TABLE offline_settings; --").value(), "Año ñandú");
  EXPECT_EQ(count("offline_settings"), 3);
}

TEST_F(LocalStoreTest, ClearAllDataKeepsPendingSalesTheirNumberingAndTheRegister) {
  auto store = openStore();
  ASSERT_TRUE(store);
  for (const auto& [table, columns] : kSchema) {
    if (table == "offline_invoices" || table == "offline_settings") continue;
    exec("INSERT INTO " + table + " (" + columns.front().substr(0, columns.front().find(' ')) + ") VALUES (1)");
  }
  struct Queued {
    const char* type;
    Json serie;
    int number;
    Json status;  // "default" leaves the column to its default
    bool kept;
  };
  const Queued queue[] = {
      {"B", "B001", 5, "default", true},   {"B", "B001", 4, "SYNCED", false},    {"B", "B002", 9, "SYNCED", false},
      {"F", "F001", 3, "PENDIENTE", true}, {"N", nullptr, 1, "PENDIENTE", true}, {"N", "N001", 2, nullptr, false},
  };
  std::vector<std::int64_t> keptIds;
  for (const auto& q : queue) {
    const bool byDefault = q.status == "default";
    auto done = port_->execute(
        byDefault
            ? "INSERT INTO offline_invoices (tipocomprobante, serie, correlativo) VALUES ($1, $2, $3)"
            : "INSERT INTO offline_invoices (tipocomprobante, serie, correlativo, status) VALUES ($1, $2, $3, $4)",
        byDefault ? Json::array({q.type, q.serie, q.number}) : Json::array({q.type, q.serie, q.number, q.status}));
    ASSERT_TRUE(done) << done.error();
    if (q.kept) keptIds.push_back(done->lastInsertId);
  }
  const std::map<std::string, bool> settings = {
      {"last_corr_B_B001", true},  {"last_corr_F_F001", true}, {"last_corr_B_B002", false},
      {"last_corr_N_N001", false}, {"offline_serie_B", false}, {"offline_serie_F", false},
  };
  for (const auto& [key, kept] : settings) ASSERT_TRUE(store->setLocalSetting(key, "7"));

  ASSERT_TRUE(store->clearAllData());

  for (const auto& [table, columns] : kSchema) {
    SCOPED_TRACE(table);
    if (table == "register_cache") {
      EXPECT_EQ(count(table), 1);
    } else if (table == "offline_invoices") {
      std::vector<std::int64_t> ids;
      for (const auto& row : select("SELECT id FROM offline_invoices ORDER BY id")) ids.push_back(row.at("id"));
      EXPECT_EQ(ids, keptIds);
    } else if (table == "offline_settings") {
      for (const auto& [key, kept] : settings) {
        EXPECT_EQ(store->getLocalSetting(key).value().has_value(), kept) << key;
      }
    } else {
      EXPECT_EQ(count(table), 0);
    }
  }
  EXPECT_EQ(select("SELECT status FROM offline_invoices WHERE status <> 'PENDIENTE'"), Json::array());
}

TEST_F(LocalStoreTest, OldestDatabaseIsMigratedKeepingItsRowsAndLosingTheSecrets) {
  for (const char* sql : kOldestSchema) exec(sql);
  // The older client has quit; on a build where SQLite does not wipe deleted
  // content by default the secrets would otherwise stay in the file.
  ASSERT_TRUE(plugin_->close(Json{{"db", kLocalStoreDb}}));
  exec("PRAGMA secure_delete=OFF");
  for (const char* secret : kSecrets) ASSERT_NE(bytesOnDisk().find(secret), std::string::npos);

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("open #" + std::to_string(round));
    auto store = openStore();
    ASSERT_TRUE(store);
    expectFullSchema(/*inOrder=*/false);
    EXPECT_EQ(select("SELECT pid, product_name, product_price, product_currency FROM products_cache"),
              Json::parse(R"([{"pid":7,"product_name":"Café molido","product_price":12.5,"product_currency":"PEN"}])"));
    EXPECT_EQ(select("SELECT serie, correlativo, status, payload, empresa_id, actor_id FROM offline_invoices"),
              Json::parse(R"([{"serie":"B001","correlativo":42,"status":"PENDIENTE","payload":"{\"isOffline\":true}",
                               "empresa_id":null,"actor_id":null}])"));
    EXPECT_EQ(select("SELECT cname, ruc, website, phone_secondary, business_description FROM company_info"),
              Json::parse(R"([{"cname":"Bodega Central","ruc":"20123456786","website":null,"phone_secondary":null,
                               "business_description":null}])"));
    EXPECT_EQ(select("SELECT * FROM credentials_sunat"), Json::parse(R"([{"id":1,"vencimiento":"2026-05-31"}])"));
    EXPECT_EQ(store->getLocalSetting("last_corr_B_B001").value(), "41");
    // The product the old client cached is found by the new search.
    auto found = searchProducts(*store, "cafe", 20, 0);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->total, 1);
    const auto bytes = bytesOnDisk();
    for (const char* secret : kSecrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
  // A sale queued after the upgrade gets the new columns and the next id.
  exec("INSERT INTO offline_invoices (serie, empresa_id, actor_id) VALUES ('B001', '1', '7')");
  EXPECT_EQ(select("SELECT MAX(id) AS id FROM offline_invoices").at(0).at("id"), 2);
}

TEST_F(LocalStoreTest, ProductSearchFoldsAccentsAndCaseOverNameCodeBarcodeAndBrand) {
  auto store = openStore();
  ASSERT_TRUE(store);
  exec(
      "INSERT INTO products_cache (pid, product_name, product_code, barcode, marca) VALUES "
      "(1, 'Café Altomayo 250g', 'CAF-250', '7751234567895', 'Altomayo'), "
      "(2, 'Pañal NIÑO talla M', 'PN-M', '7750000000011', 'Huggies'), "
      "(3, 'Leche Gloria 400g', 'LG400', NULL, NULL), "
      "(4, 'Agua 50% off', 'A_1', '', '')");
  struct Case {
    const char* text;
    std::vector<int> pids;
  };
  const Case cases[] = {
      {"cafe", {1}},    {"CAFÉ", {1}},          {"nino", {2}},      {"niño talla", {2}},
      {"caf-250", {1}}, {"7750000000011", {2}}, {"huggies", {2}},   {"gloria", {3}},
      {"lg", {3}},      {"al m", {1, 2}},       {"m talla", {2}},   {"50%", {4}},
      {"a_1", {4}},     {"cafe leche", {}},     {"", {4, 1, 3, 2}}, {"%", {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto page = searchProducts(*store, c.text, 20, 0);
    ASSERT_TRUE(page) << page.error();
    std::vector<int> pids;
    for (const auto& row : page->rows) pids.push_back(row.at("pid").get<int>());
    EXPECT_EQ(pids, c.pids);
    EXPECT_EQ(page->total, static_cast<long long>(c.pids.size()));
  }

  // The index follows changes and deletions, and pages count every match.
  exec("UPDATE products_cache SET product_name = 'Café Tostado' WHERE pid = 3");
  exec("DELETE FROM products_cache WHERE pid = 1");
  auto page = searchProducts(*store, "cafe", 1, 0);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 1u);
  EXPECT_EQ(page->rows[0].at("pid"), 3);
  EXPECT_EQ(page->total, 1);
  EXPECT_EQ(searchProducts(*store, "gloria", 20, 0)->total, 0);
  EXPECT_EQ(searchProducts(*store, "", 2, 2)->rows.size(), 1u);
}

TEST_F(LocalStoreTest, TransactionCommitsOrRollsBackAsAWhole) {
  auto store = openStore();
  ASSERT_TRUE(store);
  auto insert = [](SqlPort& tx, int pid) -> std::expected<void, std::string> {
    auto done = tx.execute("INSERT INTO products_cache (pid) VALUES (?)", Json::array({pid}));
    if (!done) return std::unexpected(done.error());
    return {};
  };

  ASSERT_TRUE(store->transaction([&](SqlPort& tx) { return insert(tx, 1); }));

  auto failed = store->transaction([&](SqlPort& tx) -> std::expected<void, std::string> {
    if (auto done = insert(tx, 2); !done) return done;
    return std::unexpected(std::string("sin conexión"));
  });
  EXPECT_EQ(errorOf(failed), "sin conexión");

  auto threw = store->transaction([&](SqlPort& tx) -> std::expected<void, std::string> {
    if (auto done = insert(tx, 3); !done) return done;
    throw std::runtime_error("respuesta rota");
  });
  EXPECT_EQ(errorOf(threw), "respuesta rota");

  // A failing statement fails the whole body (here: the key 1 exists).
  auto clash = store->transaction([&](SqlPort& tx) -> std::expected<void, std::string> {
    if (auto done = insert(tx, 4); !done) return done;
    return insert(tx, 1);
  });
  EXPECT_FALSE(clash.has_value());

  // Nested calls: an inner failure undoes only the inner part.
  ASSERT_TRUE(store->transaction([&](SqlPort& tx) -> std::expected<void, std::string> {
    if (auto done = insert(tx, 5); !done) return done;
    auto inner = store->transaction([&](SqlPort& itx) -> std::expected<void, std::string> {
      if (auto done = insert(itx, 6); !done) return done;
      return std::unexpected(std::string("no"));
    });
    EXPECT_FALSE(inner.has_value());
    return store->transaction([&](SqlPort& itx) { return insert(itx, 7); });
  }));

  EXPECT_EQ(select("SELECT pid FROM products_cache ORDER BY pid"), Json::parse(R"([{"pid":1},{"pid":5},{"pid":7}])"));
}

TEST_F(LocalStoreTest, SaleSavedDuringAnotherThreadsTransactionSurvivesItsRollback) {
  auto store = openStore();
  ASSERT_TRUE(store);
  std::promise<void> begun;
  std::thread sync([&] {
    auto r = store->transaction([&](SqlPort& tx) -> std::expected<void, std::string> {
      auto wiped = tx.execute("DELETE FROM products_cache", Json::array());
      if (!wiped) return std::unexpected(wiped.error());
      begun.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return std::unexpected(std::string("la sincronización falló a medias"));
    });
    EXPECT_FALSE(r.has_value());
  });
  begun.get_future().wait();
  auto saved =
      store->port().execute("INSERT INTO offline_invoices (serie, correlativo) VALUES ('B001', 9)", Json::array());
  sync.join();
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(count("offline_invoices"), 1);
}

TEST_F(LocalStoreTest, UnreachableDatabaseAnswersErrorDbWithTheFirstFiftyCharacters) {
  struct Case {
    fs::path folder;
    std::string db;
    std::string expected;
  };
  const Case cases[] = {
      // Counted in characters: "á" is one.
      {root_, "sqlite:../una-base-de-datos-fuera-de-la-carpeta.db",
       "Error DB: Nombre de base de datos no válido: ../una-base-de-"},
      {"/proc/qm-no-such/data", std::string(kLocalStoreDb),
       "Error DB: No se pudo crear la carpeta de datos: No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    host::SqlPlugin plugin(c.folder);
    host::PluginSqlPort port(plugin, c.db);
    auto store = LocalStore::open(port);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), c.expected);
  }
}

TEST_F(LocalStoreTest, PluginPortRunsThePluginsStatementsAndReopensAClosedDatabase) {
  exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b TEXT)");
  auto inserted = port_->execute("INSERT INTO t (a, b) VALUES ($2, $1)", Json::array({"uno", "dos"}));
  ASSERT_TRUE(inserted.has_value()) << inserted.error();
  EXPECT_EQ(inserted->rowsAffected, 1);
  EXPECT_EQ(inserted->lastInsertId, 1);
  EXPECT_EQ(select("SELECT a, b FROM t"), Json::parse(R"([{"a":"dos","b":"uno"}])"));
  EXPECT_EQ(port_->execute("UPDATE t SET a = 'x'", Json::array()).value().rowsAffected, 1);
  EXPECT_EQ(errorOf(port_->select("SELECT nada FROM t", Json::array())), "no such column: nada");

  // The page may close the database through the bridge; the engine carries on.
  ASSERT_TRUE(plugin_->close(Json{{"db", kLocalStoreDb}}));
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t").at(0).at("n"), 1);
}

}  // namespace
}  // namespace qm::store
