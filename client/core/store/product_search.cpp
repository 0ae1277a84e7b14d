#include "client/core/store/product_search.hpp"

#include <algorithm>

#include "client/shared/text.hpp"

namespace qm::store {

namespace {

using Json = nlohmann::json;

// A word of three letters or more goes through the trigram index; shorter ones scan the folded
// column (the index cannot hold them), which is still one pass without per-row folding.
bool indexable(const std::string& term) {
  return term.size() >= 3;
}

std::string likePattern(std::string_view term) {
  std::string out = "%";
  for (char c : term) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "%";
}

}  // namespace

std::expected<void, std::string> prepareProductSearch(SqlPort& port) {
  auto exists = port.select("SELECT 1 FROM sqlite_master WHERE name = 'products_search'", Json::array());
  if (!exists) return std::unexpected(exists.error());
  const bool fresh = exists->empty();
  const char* const steps[] = {
      "CREATE VIRTUAL TABLE IF NOT EXISTS products_search USING fts5(search_key, content = 'products_cache', "
      "content_rowid = 'pid', tokenize = 'trigram')",
      "CREATE TRIGGER IF NOT EXISTS products_search_insert AFTER INSERT ON products_cache BEGIN "
      "INSERT INTO products_search(rowid, search_key) VALUES (new.pid, new.search_key); END",
      "CREATE TRIGGER IF NOT EXISTS products_search_delete AFTER DELETE ON products_cache BEGIN "
      "INSERT INTO products_search(products_search, rowid, search_key) VALUES ('delete', old.pid, old.search_key); END",
      "CREATE TRIGGER IF NOT EXISTS products_search_update AFTER UPDATE ON products_cache BEGIN "
      "INSERT INTO products_search(products_search, rowid, search_key) VALUES ('delete', old.pid, old.search_key); "
      "INSERT INTO products_search(rowid, search_key) VALUES (new.pid, new.search_key); END",
      "CREATE INDEX IF NOT EXISTS products_cache_search_key ON products_cache(search_key, pid)",
  };
  for (const char* sql : steps) {
    if (auto done = port.execute(sql, Json::array()); !done) return std::unexpected(done.error());
  }
  // Rows written before the index existed.
  if (fresh) {
    auto done = port.execute("INSERT INTO products_search(products_search) VALUES ('rebuild')", Json::array());
    if (!done) return std::unexpected(done.error());
  }
  return {};
}

std::expected<ProductPage, std::string> searchProducts(LocalStore& store, std::string_view text, int limit,
                                                       int offset) {
  auto terms = searchTerms(text);
  std::string where;
  Json binds = Json::array();
  std::string indexed;
  for (const auto& term : terms) {
    if (indexable(term)) {
      indexed += indexed.empty() ? " WHERE search_key LIKE ? ESCAPE '\\'" : " AND search_key LIKE ? ESCAPE '\\'";
      binds.push_back(likePattern(term));
    }
  }
  if (!indexed.empty()) where = " WHERE pid IN (SELECT rowid FROM products_search" + indexed + ")";
  for (const auto& term : terms) {
    if (indexable(term)) continue;
    where += where.empty() ? " WHERE" : " AND";
    where += " search_key LIKE ? ESCAPE '\\'";
    binds.push_back(likePattern(term));
  }

  auto& port = store.port();
  auto count = port.select("SELECT COUNT(*) AS n FROM products_cache" + where, binds);
  if (!count) return std::unexpected(count.error());
  ProductPage page;
  if (!count->empty()) page.total = count->front().value("n", 0LL);
  if (page.total == 0) return page;

  auto pageBinds = binds;
  pageBinds.push_back(std::max(limit, 0));
  pageBinds.push_back(std::max(offset, 0));
  auto rows = port.select(
      "SELECT pid, product_name, product_code, barcode, marca, product_price, product_currency, fproduct_price, "
      "taxrate, qty, unit, pcat, idtipoafectacion, tipo, unit_code FROM products_cache" +
          where + " ORDER BY search_key, pid LIMIT ? OFFSET ?",
      pageBinds);
  if (!rows) return std::unexpected(rows.error());
  page.rows = std::move(*rows);
  return page;
}

}  // namespace qm::store
