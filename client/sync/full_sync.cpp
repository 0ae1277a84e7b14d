/*
 * Copies the service's sync answer into the local SQLite store, driven by a table. `lists()` maps
 * each JSON member to a local table and its columns. `applyFullSync` walks that table in order and
 * replaces each present list through `replaceTable`, which either deletes and reinserts in one
 * transaction or, for the catalogue, builds side tables and swaps them in. After the tables come
 * the numbering keys from the recent invoices and the dashboard and register snapshots, each
 * stored as JSON text.
 */
#include "client/sync/full_sync.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "client/core/store/product_search.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::sync {

namespace {

using nlohmann::json;

// The source keys are tried in order, and a key that is present but null counts as absent. When
// none gives a value, `fallback` is used, which is null unless set.
struct Column {
  const char* name;                  // in the local table
  std::vector<const char*> sources;  // the element's keys, first present wins
  json fallback = nullptr;
};

// `member` is the key in the answer's data, and `table` is the local table it replaces. A `single`
// member is one object, which `applyFullSync` wraps into a one-element array.
struct ListSpec {
  const char* member;
  const char* table;
  std::vector<Column> columns;
  bool single = false;  // one object instead of a list
};

// A column whose local name and source key are the same.
Column same(const char* name) {
  return {name, {name}};
}

std::vector<Column> sameAll(std::initializer_list<const char*> names) {
  std::vector<Column> out;
  for (const char* n : names) out.push_back(same(n));
  return out;
}

// In the order the tables are replaced.
const std::vector<ListSpec>& lists() {
  // Built once on first use. `applyFullSync` replaces the tables in exactly this vector order.
  static const std::vector<ListSpec> specs = [] {
    std::vector<ListSpec> s;
    s.push_back({"locations", "locations", sameAll({"id", "name", "address", "phone", "email"})});
    s.push_back({"warehouses", "warehouses", sameAll({"id", "title", "loc"})});
    s.push_back({"categories", "categories", sameAll({"id", "title", "extra"})});
    s.push_back({"series", "local_series", sameAll({"id", "serie", "idtipocomprobante"})});
    auto products = sameAll({"pid", "product_name", "product_code", "product_price", "fproduct_price", "taxrate", "qty",
                             "unit", "pcat", "idtipoafectacion", "tipo", "unit_code", "barcode", "marca"});
    // The currency comes out as "PEN" when the element lacks it or has it null.
    products.push_back({"product_currency", {"product_currency"}, "PEN"});
    s.push_back({"products", "products_cache", products});
    s.push_back({"customers", "customers_cache", sameAll({"id", "name", "numdoc", "iddoc", "address", "email"})});
    s.push_back({"company", "company_info",
                 sameAll({"id", "cname", "ruc", "email", "website", "phone", "phone_secondary", "business_description",
                          "address", "city", "region", "country", "ubigeo", "logo", "taxid", "modo_igv", "precio_igv",
                          "codigosunat", "modo"}),
                 true});
    // Only the expiry: the SOL password and the certificate never touch this disk.
    s.push_back({"credentials_sunat", "credentials_sunat", sameAll({"id", "vencimiento"}), true});
    s.push_back({"accounts", "accounts", sameAll({"id", "holder", "acn", "lastbal"})});
    s.push_back({"units", "units", sameAll({"id", "code", "name"})});
    s.push_back({"currencies", "currencies", sameAll({"id", "code", "symbol", "name"})});
    s.push_back({"doc_types", "doc_types", sameAll({"id", "idtipocomprobante", "nombre_docu", "numtipo_comprobante"})});
    for (const char* t : {"tax_types", "operation_types", "price_types"})
      s.push_back({t, t, sameAll({"id", "descripcion"})});
    // Some invoice columns read other keys: `iid` copies `id`, `fecha` copies `invoicedate`,
    // `sunat` prefers `status_sunat` over `status`, and `correlativo` is taken from `tid`.
    s.push_back({"recent_invoices",
                 "invoices_cache",
                 {same("id"),
                  {"iid", {"id"}},
                  same("numf"),
                  same("invoicedate"),
                  {"fecha", {"invoicedate"}},
                  same("name"),
                  same("numdoc"),
                  same("total"),
                  same("status"),
                  {"sunat", {"status_sunat", "status"}},
                  same("tipocomprobante"),
                  same("serie"),
                  {"correlativo", {"tid"}},
                  same("respuesta")}});
    // The invoice, quote and purchase item tables all share this one column list.
    const auto items = sameAll({"id", "tid", "product", "qty", "price", "subtotal", "unit"});
    s.push_back({"invoice_items", "invoice_items_cache", items});
    s.push_back({"recent_quotes", "quotes_cache",
                 sameAll({"id", "tid", "invoicedate", "name", "numdoc", "total", "status", "notes"})});
    s.push_back({"quote_items", "quote_items_cache", items});
    s.push_back({"recent_purchases", "purchases_cache",
                 sameAll({"id", "tid", "invoicedate", "supplier_name", "total", "status", "notes"})});
    s.push_back({"purchase_items", "purchase_items_cache", items});
    return s;
  }();
  return specs;
}

// Objects and arrays are bound as their JSON text and booleans as 1 or 0; anything else passes
// through. For example, true becomes 1 and [1,2] becomes "[1,2]".
json bindable(const json& v) {
  if (v.is_object() || v.is_array()) return v.dump();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  return v;
}

json valueOf(const json& element, const Column& c) {
  for (const char* key : c.sources) {
    auto it = element.find(key);
    if (it != element.end() && !it->is_null()) return bindable(*it);
  }
  return c.fallback;
}

// Many rows per statement: far fewer statements to prepare, well under SQLite's bound limit.
std::expected<void, std::string> insertRows(store::SqlPort& port, const ListSpec& spec, const json& rows) {
  const std::size_t cols = spec.columns.size();
  // Worked example: the products list has 15 columns, so 30000/15 = 2000, which the 250 cap cuts
  // to 250 rows per statement, or 3750 parameters. The `max` with 1 keeps at least one row per
  // statement for very wide tables.
  const std::size_t perStatement = std::max<std::size_t>(1, std::min<std::size_t>(250, 30000 / cols));
  std::string head = std::string("INSERT OR REPLACE INTO ") + spec.table + " (";
  std::string tuple = "(";
  for (std::size_t i = 0; i < cols; ++i) {
    head += (i ? ", " : "") + std::string(spec.columns[i].name);
    tuple += i ? ", ?" : "?";
  }
  head += ") VALUES ";
  tuple += ")";
  auto statementFor = [&](std::size_t n) {
    std::string sql = head;
    for (std::size_t r = 0; r < n; ++r) sql += (r ? ", " : "") + tuple;
    return sql;
  };
  // The SQL for a full batch is built once and reused; only a shorter last batch gets its own
  // text. For 600 rows the batches are 250, 250 and 100.
  const std::string fullSql = statementFor(std::min(perStatement, rows.size()));
  for (std::size_t at = 0; at < rows.size(); at += perStatement) {
    const std::size_t n = std::min(perStatement, rows.size() - at);
    json values = json::array();
    for (std::size_t r = 0; r < n; ++r) {
      const json& element = rows[at + r];
      // An element that is not an object fails the whole list, and the message names the list's
      // member.
      if (!element.is_object()) return std::unexpected(std::string("Elemento no válido en ") + spec.member);
      for (const auto& c : spec.columns) values.push_back(valueOf(element, c));
    }
    // `values` is filled row by row in column order, matching the placeholders in the tuple.
    auto done = port.execute(n == std::min(perStatement, rows.size()) ? fullSql : statementFor(n), values);
    if (!done) return std::unexpected(done.error());
  }
  return {};
}

std::expected<void, std::string> run(store::SqlPort& port, const std::string& sql) {
  if (auto done = port.execute(sql, json::array()); !done) return std::unexpected(done.error());
  return {};
}

// The catalogue is the big one: it is built beside the live table, with its own search index, in
// short transactions a sale can slip between, and then swapped in by renaming, in one short
// transaction. A run cut short leaves only the side tables, dropped by the next run.
std::expected<void, std::string> replaceProducts(store::LocalStore& store, const ListSpec& spec, const json& rows) {
  // Rows are inserted, and later indexed, 4000 at a time, each chunk in its own transaction.
  constexpr std::size_t kChunk = 4000;
  auto& live = store.port();
  // Side tables left by an interrupted earlier run are dropped before anything else.
  for (const char* sql : {"DROP TABLE IF EXISTS products_search_next", "DROP TABLE IF EXISTS products_next"})
    if (auto done = run(live, sql); !done) return done;
  auto created =
      live.select("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'products_cache'", json::array());
  // The error is "products_cache" when the live table does not exist, or the select's own error
  // when the query fails.
  if (!created || created->empty()) return std::unexpected(created ? std::string("products_cache") : created.error());
  auto ddl = (*created)[0].value("sql", std::string());
  auto at = ddl.find("products_cache");
  if (at == std::string::npos) return std::unexpected(std::string("products_cache"));
  // The side table is created from the live table's own CREATE statement with only the first
  // occurrence of its name replaced, so it has the same columns and constraints.
  ddl.replace(at, std::string_view("products_cache").size(), "products_next");
  if (auto done = run(live, ddl); !done) return done;
  // Named after the live table: after the swap it indexes it.
  if (auto done = run(live,
                      "CREATE VIRTUAL TABLE products_search_next USING fts5(search_key, content = 'products_cache', "
                      "content_rowid = 'pid', tokenize = 'trigram')");
      !done)
    return done;

  // The spec keeps its columns and differs only in its target table.
  ListSpec side = spec;
  side.table = "products_next";
  // The store's lock is not fair: without a pause the next chunk would take it again before a
  // waiting sale wakes up.
  auto letOthersIn = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  for (std::size_t from = 0; from < rows.size(); from += kChunk) {
    json chunk(json::value_t::array);
    for (std::size_t i = from; i < std::min(rows.size(), from + kChunk); ++i) chunk.push_back(rows[i]);
    auto done = store.transaction([&](store::SqlPort& port) { return insertRows(port, side, chunk); });
    if (!done) return done;
    letOthersIn();
  }
  // Indexing walks `pid` upward in ranges. Each pass finds the highest of the next 4000 pids above
  // `last` and indexes (last, next]. With pids 1 to 10000 the ranges end at 4000, 8000 and 10000;
  // the next pass's MAX is NULL, `next` stays equal to `last`, and the loop ends. Starting at the
  // lowest long long takes in every pid.
  for (long long last = std::numeric_limits<long long>::min();;) {
    long long next = last;
    auto done = store.transaction([&](store::SqlPort& port) -> std::expected<void, std::string> {
      auto top =
          port.select("SELECT MAX(pid) AS top FROM (SELECT pid FROM products_next WHERE pid > ? ORDER BY pid LIMIT ?)",
                      json::array({last, kChunk}));
      if (!top) return std::unexpected(top.error());
      if (top->empty() || (*top)[0]["top"].is_null()) return {};
      next = (*top)[0]["top"].get<long long>();
      auto indexed = port.execute(
          "INSERT INTO products_search_next(rowid, search_key) SELECT pid, search_key FROM products_next "
          "WHERE pid > ? AND pid <= ?",
          json::array({last, next}));
      if (!indexed) return std::unexpected(indexed.error());
      return {};
    });
    if (!done) return done;
    if (next == last) break;
    last = next;
    letOthersIn();
  }

  // The swap drops the live tables, renames the side tables into their places, and prepares the
  // product search, all in one transaction.
  return store.transaction([&](store::SqlPort& port) -> std::expected<void, std::string> {
    for (const char* sql : {"DROP TABLE products_search", "DROP TABLE products_cache",
                            "ALTER TABLE products_next RENAME TO products_cache",
                            "ALTER TABLE products_search_next RENAME TO products_search"})
      if (auto done = run(port, sql); !done) return done;
    return store::prepareProductSearch(port);
  });
}

std::expected<void, std::string> replaceTable(store::LocalStore& store, const ListSpec& spec, const json& rows) {
  // If the catalogue fails at any step, the side tables are dropped here and errors from those
  // drops are ignored. The live tables change only in the final swap.
  if (std::string_view(spec.table) == "products_cache") {
    auto done = replaceProducts(store, spec, rows);
    if (!done)
      for (const char* sql : {"DROP TABLE IF EXISTS products_search_next", "DROP TABLE IF EXISTS products_next"})
        (void)run(store.port(), sql);
    return done;
  }
  // Every other table is emptied and refilled inside one transaction.
  return store.transaction([&](store::SqlPort& port) -> std::expected<void, std::string> {
    if (auto done = port.execute(std::string("DELETE FROM ") + spec.table, json::array()); !done)
      return std::unexpected(done.error());
    return insertRows(port, spec, rows);
  });
}

// Each series' key takes the highest number the service reported, whatever was stored.
std::expected<void, std::string> refreshNumbering(store::LocalStore& store, const json& invoices) {
  // Worked example: two invoices of type "01" in one series with `tid` 7 and 12 give one key
  // ending in "_F_<serie>" with the value "12". A missing `tid` counts as 0, and elements lacking
  // a letter or a series are skipped.
  std::map<std::string, long long> highest;
  for (const auto& inv : invoices) {
    if (!inv.is_object()) continue;
    auto letter = typeLetter(textOf(inv, "tipocomprobante"));
    auto serie = textOf(inv, "serie");
    if (letter.empty() || serie.empty()) continue;
    auto key = "last_corr_" + letter + "_" + serie;
    long long n = integerOf(inv, "tid").value_or(0);
    auto [it, fresh] = highest.emplace(key, n);
    if (!fresh) it->second = std::max(it->second, n);
  }
  if (highest.empty()) return {};
  return store.transaction([&](store::SqlPort& port) -> std::expected<void, std::string> {
    for (const auto& [key, n] : highest) {
      auto done = port.execute("INSERT OR REPLACE INTO offline_settings (key, value) VALUES (?, ?)",
                               json::array({key, std::to_string(n)}));
      if (!done) return std::unexpected(done.error());
    }
    return {};
  });
}

// The snapshot table is emptied, then given one row holding the JSON text and the time `now`.
std::expected<void, std::string> replaceSnapshot(store::LocalStore& store, const char* table, const json& value,
                                                 std::string_view now) {
  return store.transaction([&](store::SqlPort& port) -> std::expected<void, std::string> {
    if (auto done = port.execute(std::string("DELETE FROM ") + table, json::array()); !done)
      return std::unexpected(done.error());
    auto done = port.execute(std::string("INSERT INTO ") + table + " (data, last_updated) VALUES (?, ?)",
                             json::array({value.dump(), std::string(now)}));
    if (!done) return std::unexpected(done.error());
    return {};
  });
}

}  // namespace

std::string typeLetter(std::string_view code) {
  if (code == "01" || code == "F") return "F";
  if (code == "03" || code == "B") return "B";
  if (code == "00" || code == "N") return "N";
  return std::string(code);
}

std::expected<SyncCounts, std::string> applyFullSync(store::LocalStore& store, const json& data, std::string_view now) {
  // An answer whose data is not an object fails before the store is touched.
  if (!data.is_object()) return std::unexpected(std::string("Error al obtener datos del servidor"));
  for (const auto& spec : lists()) {
    auto it = data.find(spec.member);
    if (it == data.end() || it->is_null()) continue;
    json one;
    const json* rows = &*it;
    if (spec.single) {
      // A single member that is not an object, or is an empty one, leaves its table as it is, just
      // as an absent, null or empty list does.
      if (!it->is_object() || it->empty()) continue;
      one = json::array({*it});
      rows = &one;
    } else if (!it->is_array() || it->empty()) {
      continue;
    }
    // The first failing table stops the run. Tables replaced before it stay replaced, and the
    // error is prefixed with the table name.
    if (auto done = replaceTable(store, spec, *rows); !done)
      return std::unexpected(std::string(spec.table) + ": " + done.error());
  }
  // The numbering keys are written only after the tables, and only when `recent_invoices` is a
  // non-empty array.
  if (auto it = data.find("recent_invoices"); it != data.end() && it->is_array() && !it->empty())
    if (auto done = refreshNumbering(store, *it); !done) return std::unexpected(done.error());
  for (auto [member, table] :
       {std::pair{"dashboard_stats", "dashboard_cache"}, std::pair{"active_register", "register_cache"}})
    if (auto it = data.find(member); it != data.end() && it->is_object())
      if (auto done = replaceSnapshot(store, table, *it, now); !done) return std::unexpected(done.error());

  // The counts are the sizes of the arrays received, and 0 when a member is absent or not an
  // array.
  SyncCounts counts;
  auto count = [&](const char* member) {
    auto it = data.find(member);
    return it != data.end() && it->is_array() ? static_cast<long>(it->size()) : 0L;
  };
  counts.products = count("products");
  counts.clients = count("customers");
  return counts;
}

}  // namespace qm::sync
