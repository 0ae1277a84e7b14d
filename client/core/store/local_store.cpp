#include "client/core/store/local_store.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "client/core/log.hpp"
#include "client/core/store/product_search.hpp"

namespace qm::store {

namespace {

using Json = nlohmann::json;

struct Column {
  std::string_view name;
  std::string_view decl;
};

struct Table {
  std::string_view name;
  std::vector<Column> columns;
};

// What products are searched by: name, code, barcode and brand in lower case without Spanish
// accents, exactly as foldForSearch folds a query (the local search index is built on it). A
// generated column, so whoever writes a product keeps it right without knowing about it.
constexpr std::string_view kProductSearchKey = R"sql(TEXT GENERATED ALWAYS AS (
  replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(
  lower(ifnull(product_name, '') || ' ' || ifnull(product_code, '') || ' ' || ifnull(barcode, '') || ' ' ||
        ifnull(marca, '')),
  'á', 'a'), 'é', 'e'), 'í', 'i'), 'ó', 'o'), 'ú', 'u'), 'ü', 'u'), 'ñ', 'n'),
  'Á', 'a'), 'É', 'e'), 'Í', 'i'), 'Ó', 'o'), 'Ú', 'u'), 'Ü', 'u'), 'Ñ', 'n')) VIRTUAL)sql";

// Every table, in creation order. Columns added in later versions sit in the same
// lists: a database that lacks one gets it added on open.
const std::vector<Table>& schema() {
  static const std::vector<Table> tables = {
      {"offline_settings", {{"key", "TEXT PRIMARY KEY"}, {"value", "TEXT"}}},
      {"products_cache",
       {{"pid", "INTEGER PRIMARY KEY"},
        {"product_name", "TEXT"},
        {"product_code", "TEXT"},
        {"product_price", "REAL"},
        {"product_currency", "TEXT DEFAULT 'PEN'"},
        {"fproduct_price", "REAL"},
        {"taxrate", "REAL"},
        {"qty", "REAL"},
        {"unit", "TEXT"},
        {"pcat", "TEXT"},
        {"idtipoafectacion", "TEXT"},
        {"tipo", "TEXT"},
        {"unit_code", "TEXT"},
        {"barcode", "TEXT"},
        {"marca", "TEXT"},
        {"search_key", kProductSearchKey}}},
      {"customers_cache",
       {{"id", "INTEGER PRIMARY KEY"},
        {"name", "TEXT"},
        {"numdoc", "TEXT"},
        {"iddoc", "TEXT"},
        {"address", "TEXT"},
        {"email", "TEXT"}}},
      {"local_series", {{"id", "INTEGER PRIMARY KEY"}, {"serie", "TEXT"}, {"idtipocomprobante", "TEXT"}}},
      {"invoices_cache",
       {{"id", "INTEGER PRIMARY KEY"},
        {"iid", "INTEGER"},
        {"numf", "TEXT"},
        {"invoicedate", "TEXT"},
        {"fecha", "TEXT"},
        {"name", "TEXT"},
        {"numdoc", "TEXT"},
        {"total", "REAL"},
        {"status", "TEXT"},
        {"sunat", "TEXT"},
        {"tipocomprobante", "TEXT"},
        {"serie", "TEXT"},
        {"correlativo", "TEXT"},
        {"respuesta", "TEXT"}}},
      {"invoice_items_cache",
       {{"id", "INTEGER PRIMARY KEY"},
        {"tid", "INTEGER"},
        {"product", "TEXT"},
        {"qty", "REAL"},
        {"price", "REAL"},
        {"subtotal", "REAL"},
        {"unit", "TEXT"}}},
      {"dashboard_cache", {{"id", "INTEGER PRIMARY KEY"}, {"data", "TEXT"}, {"last_updated", "TEXT"}}},
      {"offline_invoices",
       {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"loc", "TEXT"},
        {"tipocomprobante", "TEXT"},
        {"serie", "TEXT"},
        {"correlativo", "INTEGER"},
        {"customer_id", "INTEGER"},
        {"customer_name", "TEXT"},
        {"customer_doc", "TEXT"},
        {"total", "REAL"},
        {"subtotal", "REAL"},
        {"tax", "REAL"},
        {"moneda", "TEXT"},
        {"fecha", "TEXT"},
        {"status", "TEXT DEFAULT 'PENDIENTE'"},
        {"payload", "TEXT"},
        {"empresa_id", "TEXT"},
        {"actor_id", "TEXT"},
        // The service's words when it refused the sale ("RECHAZADO").
        {"respuesta", "TEXT"}}},
      {"locations",
       {{"id", "INTEGER PRIMARY KEY"}, {"name", "TEXT"}, {"address", "TEXT"}, {"phone", "TEXT"}, {"email", "TEXT"}}},
      {"warehouses", {{"id", "INTEGER PRIMARY KEY"}, {"title", "TEXT"}, {"loc", "INTEGER"}}},
      {"categories", {{"id", "INTEGER PRIMARY KEY"}, {"title", "TEXT"}, {"extra", "TEXT"}}},
      {"company_info",
       {{"id", "INTEGER PRIMARY KEY"},
        {"cname", "TEXT"},
        {"ruc", "TEXT"},
        {"email", "TEXT"},
        {"website", "TEXT"},
        {"phone", "TEXT"},
        {"phone_secondary", "TEXT"},
        {"business_description", "TEXT"},
        {"address", "TEXT"},
        {"city", "TEXT"},
        {"region", "TEXT"},
        {"country", "TEXT"},
        {"ubigeo", "TEXT"},
        {"logo", "TEXT"},
        {"taxid", "TEXT"},
        {"modo_igv", "TEXT"},
        {"precio_igv", "TEXT"},
        {"codigosunat", "TEXT"},
        {"modo", "INTEGER"}}},
      // Only when the certificate expires: the SOL password and the certificate
      // stay with the service and never touch this disk.
      {"credentials_sunat", {{"id", "INTEGER PRIMARY KEY"}, {"vencimiento", "TEXT"}}},
      {"register_cache", {{"id", "INTEGER PRIMARY KEY"}, {"data", "TEXT"}, {"last_updated", "TEXT"}}},
      {"accounts", {{"id", "INTEGER PRIMARY KEY"}, {"holder", "TEXT"}, {"acn", "TEXT"}, {"lastbal", "REAL"}}},
      {"units", {{"id", "INTEGER PRIMARY KEY"}, {"code", "TEXT"}, {"name", "TEXT"}}},
      {"currencies", {{"id", "INTEGER PRIMARY KEY"}, {"code", "TEXT"}, {"symbol", "TEXT"}, {"name", "TEXT"}}},
      {"doc_types",
       {{"id", "INTEGER PRIMARY KEY"},
        {"idtipocomprobante", "TEXT"},
        {"nombre_docu", "TEXT"},
        {"numtipo_comprobante", "TEXT"}}},
      {"tax_types", {{"id", "INTEGER PRIMARY KEY"}, {"descripcion", "TEXT"}}},
      {"operation_types", {{"id", "INTEGER PRIMARY KEY"}, {"descripcion", "TEXT"}}},
      {"price_types", {{"id", "INTEGER PRIMARY KEY"}, {"descripcion", "TEXT"}}},
      {"quotes_cache",
       {{"id", "INTEGER PRIMARY KEY"},
        {"tid", "TEXT"},
        {"invoicedate", "TEXT"},
        {"name", "TEXT"},
        {"numdoc", "TEXT"},
        {"total", "REAL"},
        {"status", "TEXT"},
        {"notes", "TEXT"}}},
      {"quote_items_cache",
       {{"id", "INTEGER PRIMARY KEY"},
        {"tid", "INTEGER"},
        {"product", "TEXT"},
        {"qty", "REAL"},
        {"price", "REAL"},
        {"subtotal", "REAL"},
        {"unit", "TEXT"}}},
      {"purchases_cache",
       {{"id", "INTEGER PRIMARY KEY"},
        {"tid", "TEXT"},
        {"invoicedate", "TEXT"},
        {"supplier_name", "TEXT"},
        {"total", "REAL"},
        {"status", "TEXT"},
        {"notes", "TEXT"}}},
      {"purchase_items_cache",
       {{"id", "INTEGER PRIMARY KEY"},
        {"tid", "INTEGER"},
        {"product", "TEXT"},
        {"qty", "REAL"},
        {"price", "REAL"},
        {"subtotal", "REAL"},
        {"unit", "TEXT"}}},
  };
  return tables;
}

// The table whose columns beyond the ones above are dropped on open: an older
// version kept the SOL password and the certificate there.
constexpr std::string_view kStrictTable = "credentials_sunat";

// Emptied by clearAllData, in this order; register_cache is not among them.
constexpr std::string_view kCleared[] = {
    "products_cache",
    "customers_cache",
    "local_series",
    "company_info",
    "credentials_sunat",
    "invoices_cache",
    "invoice_items_cache",
    "offline_invoices",
    "locations",
    "warehouses",
    "categories",
    "accounts",
    "units",
    "currencies",
    "doc_types",
    "tax_types",
    "operation_types",
    "price_types",
    "offline_settings",
    "dashboard_cache",
    "quotes_cache",
    "quote_items_cache",
    "purchases_cache",
    "purchase_items_cache",
};

// What clearAllData keeps: queued sales not yet accepted by the service (pending, or refused and
// waiting for someone to act), and the
// numbering key of each of their series, so the next offline number never
// repeats one of theirs or one issued after them.
std::string clearStatement(std::string_view table) {
  if (table == "offline_invoices")
    return "DELETE FROM offline_invoices WHERE status IS NULL OR status NOT IN ('PENDIENTE', 'RECHAZADO')";
  if (table == "offline_settings") {
    // NULLs are kept out of the list: one NULL would make NOT IN match nothing.
    return "DELETE FROM offline_settings WHERE key IS NULL OR key NOT IN ("
           "SELECT 'last_corr_' || tipocomprobante || '_' || serie FROM offline_invoices "
           "WHERE status IN ('PENDIENTE', 'RECHAZADO') AND tipocomprobante IS NOT NULL AND serie IS NOT NULL)";
  }
  return "DELETE FROM " + std::string(table);
}

// The first n characters (not bytes) of a UTF-8 text.
std::string firstChars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

std::string createStatement(const Table& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + std::string(table.name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += std::string(table.columns[i].name) + " " + std::string(table.columns[i].decl);
  }
  return sql + ")";
}

bool isKey(const Column& c) {
  return c.decl.find("PRIMARY KEY") != std::string_view::npos;
}

std::expected<std::vector<std::string>, std::string> columnsOf(SqlPort& port, std::string_view table) {
  // table_xinfo: table_info leaves generated columns out.
  auto rows = port.select("PRAGMA table_xinfo(" + std::string(table) + ")", Json::array());
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> names;
  for (const auto& row : *rows) {
    const auto it = row.find("name");
    if (it != row.end() && it->is_string()) names.push_back(it->get<std::string>());
  }
  return names;
}

std::expected<void, std::string> run(SqlPort& port, const std::string& sql) {
  auto done = port.execute(sql, Json::array());
  if (!done) return std::unexpected(done.error());
  return {};
}

// Rebuilds the table with only its known columns, copying the ones it shares.
std::expected<void, std::string> rebuild(SqlPort& port, const Table& table, const std::vector<std::string>& present) {
  const std::string rebuilt = std::string(table.name) + "_rebuilt";
  std::string shared;
  for (const auto& c : table.columns) {
    if (std::find(present.begin(), present.end(), c.name) == present.end()) continue;
    if (!shared.empty()) shared += ", ";
    shared += c.name;
  }
  const Table fresh{rebuilt, table.columns};
  std::vector<std::string> steps = {"DROP TABLE IF EXISTS " + rebuilt, createStatement(fresh)};
  if (!shared.empty()) {
    steps.push_back("INSERT INTO " + rebuilt + " (" + shared + ") SELECT " + shared + " FROM " +
                    std::string(table.name));
  }
  steps.push_back("DROP TABLE " + std::string(table.name));
  steps.push_back("ALTER TABLE " + rebuilt + " RENAME TO " + std::string(table.name));
  for (const auto& sql : steps) {
    if (auto done = run(port, sql); !done) return done;
  }
  return {};
}

// Creates what is missing and adds later columns; rows already there stay. Answers
// whether a table had to be rebuilt.
std::expected<bool, std::string> migrate(SqlPort& port, const Table& table) {
  auto present = columnsOf(port, table.name);
  if (!present) return std::unexpected(present.error());
  if (present->empty()) {
    if (auto done = run(port, createStatement(table)); !done) return std::unexpected(done.error());
    return false;
  }
  if (table.name == kStrictTable) {
    const bool extra = std::any_of(present->begin(), present->end(), [&](const std::string& name) {
      return std::none_of(table.columns.begin(), table.columns.end(), [&](const Column& c) { return c.name == name; });
    });
    if (extra) {
      if (auto done = rebuild(port, table, *present); !done) return std::unexpected(done.error());
      return true;
    }
  }
  for (const auto& c : table.columns) {
    if (std::find(present->begin(), present->end(), c.name) != present->end()) continue;
    if (isKey(c)) {
      return std::unexpected("La tabla " + std::string(table.name) + " no tiene su clave " + std::string(c.name));
    }
    const auto sql =
        "ALTER TABLE " + std::string(table.name) + " ADD COLUMN " + std::string(c.name) + " " + std::string(c.decl);
    if (auto done = run(port, sql); !done) return std::unexpected(done.error());
  }
  return false;
}

}  // namespace

// Forwards to the store's port one statement at a time, waiting while another
// thread holds a transaction: a sale saved meanwhile must not land inside (and be
// rolled back with) someone else's synchronisation.
class LocalStore::Serialized final : public SqlPort {
 public:
  explicit Serialized(LocalStore& store) : store_(&store) {}

  std::expected<ExecResult, std::string> execute(std::string_view sql, const Json& values) override {
    std::lock_guard lock(store_->mutex_);
    return store_->raw_->execute(sql, values);
  }
  std::expected<Json, std::string> select(std::string_view sql, const Json& values) override {
    std::lock_guard lock(store_->mutex_);
    return store_->raw_->select(sql, values);
  }

 private:
  LocalStore* store_;
};

LocalStore::LocalStore(SqlPort& port) : raw_(&port), serialized_(std::make_unique<Serialized>(*this)) {}

LocalStore::~LocalStore() = default;

SqlPort& LocalStore::port() {
  return *serialized_;
}

std::expected<std::unique_ptr<LocalStore>, std::string> LocalStore::open(SqlPort& port) {
  std::unique_ptr<LocalStore> store(new LocalStore(port));
  // The first statement is what opens the database.
  auto mode = store->port().select("PRAGMA journal_mode=WAL", Json::array());
  if (!mode) {
    log::error("DATABASE_LOAD_ERROR: {}", mode.error());
    return std::unexpected("Error DB: " + firstChars(mode.error(), 50));
  }
  if (mode->empty() || mode->front().value("journal_mode", "") != "wal") {
    log::warn("El almacén local no pudo usar WAL: {}", mode->dump());
  }
  if (auto ready = store->initDb(); !ready) return std::unexpected(ready.error());
  return store;
}

std::expected<void, std::string> LocalStore::initDb() {
  SqlPort& p = port();
  // A sale queued offline must survive a power cut right after its commit, and
  // deleted rows (cleared caches, dropped secrets) must not linger in the file.
  // The cache keeps a 100,000-product catalogue's search pages in memory (64 MB at most).
  for (const auto* pragma : {"PRAGMA synchronous=FULL", "PRAGMA secure_delete=ON", "PRAGMA cache_size=-65536"}) {
    if (auto done = run(p, pragma); !done) return done;
  }
  bool rebuilt = false;
  auto migrated = transaction([&](SqlPort& tx) -> std::expected<void, std::string> {
    for (const auto& table : schema()) {
      auto one = migrate(tx, table);
      if (!one) return std::unexpected("No se pudo preparar " + std::string(table.name) + ": " + one.error());
      rebuilt = rebuilt || *one;
    }
    if (auto search = prepareProductSearch(tx); !search) {
      return std::unexpected("No se pudo preparar la búsqueda de productos: " + search.error());
    }
    return {};
  });
  if (!migrated) return migrated;
  if (rebuilt) {
    // The dropped pages are zeroed in the log; copy them over the file and empty the log.
    if (auto done = run(p, "PRAGMA wal_checkpoint(TRUNCATE)"); !done) {
      log::warn("No se pudo consolidar el almacén local: {}", done.error());
    }
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> LocalStore::getLocalSetting(std::string_view key) {
  auto rows = port().select("SELECT value FROM offline_settings WHERE key = ?", Json::array({std::string(key)}));
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::nullopt;
  const Json& value = rows->front().value("value", Json());
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  return value.dump();  // a number written by hand reads as its text
}

std::expected<void, std::string> LocalStore::setLocalSetting(std::string_view key, std::string_view value) {
  auto done = port().execute("INSERT OR REPLACE INTO offline_settings (key, value) VALUES (?, ?)",
                             Json::array({std::string(key), std::string(value)}));
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<void, std::string> LocalStore::clearAllData() {
  std::string failures;
  auto done = transaction([&](SqlPort& tx) -> std::expected<void, std::string> {
    for (const auto table : kCleared) {
      if (auto one = run(tx, clearStatement(table)); !one) {
        log::warn("No se pudo vaciar {}: {}", table, one.error());
        failures += (failures.empty() ? "" : "; ") + std::string(table) + ": " + one.error();
      }
    }
    return {};
  });
  if (!done) return done;
  if (!failures.empty()) return std::unexpected("No se pudieron vaciar " + failures);
  return {};
}

std::expected<void, std::string> LocalStore::transaction(const TransactionBody& body) {
  std::lock_guard lock(mutex_);
  const bool outer = depth_ == 0;
  const std::string savepoint = "qm_tx_" + std::to_string(depth_);
  if (auto begun = run(*raw_, outer ? "BEGIN IMMEDIATE" : "SAVEPOINT " + savepoint); !begun) return begun;

  ++depth_;
  std::expected<void, std::string> result;
  try {
    result = body(port());
  } catch (const std::exception& e) {
    result = std::unexpected(std::string(e.what()));
  } catch (...) {
    result = std::unexpected(std::string("Error desconocido en la transacción"));
  }
  --depth_;

  if (result) {
    auto ended = run(*raw_, outer ? "COMMIT" : "RELEASE " + savepoint);
    if (ended) return {};
    result = std::unexpected(ended.error());
  }
  // Some failures end the transaction on their own; then there is nothing to undo.
  if (outer) {
    if (auto undone = run(*raw_, "ROLLBACK"); !undone) log::warn("ROLLBACK: {}", undone.error());
  } else {
    auto undone = run(*raw_, "ROLLBACK TO " + savepoint);
    if (undone) undone = run(*raw_, "RELEASE " + savepoint);
    if (!undone) log::warn("ROLLBACK TO {}: {}", savepoint, undone.error());
  }
  return result;
}

}  // namespace qm::store
