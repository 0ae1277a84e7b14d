#include "client/core/store/product_search.hpp"

#include <algorithm>

#include "client/shared/text.hpp"

namespace qm::store {

namespace {

using Json = nlohmann::json;

// The trigram index holds words of three letters or more.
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

// A word as one phrase of the index's query language: quotes doubled, nothing else special.
std::string phrase(std::string_view term) {
  std::string out = "\"";
  for (char c : term) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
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
      // Pages are in name order; the index also makes counting the whole table cheap.
      "CREATE INDEX IF NOT EXISTS products_cache_name ON products_cache(product_name, pid)",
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

std::expected<ProductPage, std::string> searchProducts(LocalStore& store, std::string_view text, int limit, int offset,
                                                       std::string_view category, std::string_view type) {
  // Words of three letters or more are phrases of the trigram index (a substring match that
  // reads no row); shorter ones filter the folded column of the rows found.
  std::string match;
  std::string filter;
  Json matchBinds = Json::array();
  Json filterBinds = Json::array();
  for (const auto& term : searchTerms(text)) {
    if (indexable(term)) {
      if (!match.empty()) match += " AND ";
      match += phrase(term);
    } else {
      filter += filter.empty() ? " WHERE" : " AND";
      filter += " p.search_key LIKE ? ESCAPE '\\'";
      filterBinds.push_back(likePattern(term));
    }
  }
  auto narrow = [&](std::string condition, std::string_view value) {
    filter += filter.empty() ? " WHERE" : " AND";
    filter += condition;
    if (!value.empty()) filterBinds.push_back(std::string(value));
  };
  if (!category.empty()) narrow(" p.pcat = ?", category);
  if (type == "S") narrow(" p.tipo = 'S'", {});
  if (type == "P") narrow(" COALESCE(p.tipo, '') <> 'S'", {});
  bool narrowed = !category.empty() || type == "S" || type == "P";
  std::string from = " FROM products_cache p";
  Json binds = Json::array();
  if (!match.empty()) {
    from = " FROM products_search s JOIN products_cache p ON p.pid = s.rowid";
    // The match comes first in the text, so its value is bound first.
    filter = " WHERE products_search MATCH ?" + (filter.empty() ? std::string() : " AND" + filter.substr(6));
    binds.push_back(match);
  }
  for (const auto& b : filterBinds) binds.push_back(b);

  auto& port = store.port();
  // With no short word to check on the rows, the index alone counts the matches.
  auto count =
      filterBinds.empty() && !narrowed && !match.empty()
          ? port.select("SELECT COUNT(*) AS n FROM products_search WHERE products_search MATCH ?", Json::array({match}))
          : port.select("SELECT COUNT(*) AS n" + from + filter, binds);
  if (!count) return std::unexpected(count.error());
  ProductPage page;
  if (!count->empty()) page.total = count->front().value("n", 0LL);
  if (page.total == 0) return page;

  binds.push_back(std::max(limit, 0));
  binds.push_back(std::max(offset, 0));
  auto rows = port.select(
      "SELECT p.pid, p.product_name, p.product_code, p.barcode, p.marca, p.product_price, p.product_currency, "
      "p.fproduct_price, p.taxrate, p.qty, p.unit, p.pcat, p.idtipoafectacion, p.tipo, p.unit_code" +
          from + filter + " ORDER BY p.product_name, p.pid LIMIT ? OFFSET ?",
      binds);
  if (!rows) return std::unexpected(rows.error());
  page.rows = std::move(*rows);
  return page;
}

}  // namespace qm::store
