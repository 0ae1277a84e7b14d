/*
 * Serves the sandbox's catalog endpoints: listing products, creating, editing and retiring them,
 * adjusting stock, showing a product's movement history, managing categories, storing and serving
 * product pictures, and small lookups. Each handler works inside a read or transactionOrRefuse
 * callback on the SQLite storage and checks that the product, category or warehouse it names
 * belongs to the caller's company. Product rows are always shaped by kProductColumns and completed
 * by addStockAndCosts, so list, create, update and movements answer the same row shape. Writes
 * first pass readForm, which checks fields and falls back to stored values, then checkReferences,
 * which checks other tables and duplicate codes; only then is SQL changed. Stock changes go
 * through catalog::moveStock. registerCatalogOperations ties each handler to its route and access
 * rule.
 */
#include "sandbox/catalog/catalog_operations.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <system_error>
#include <unordered_set>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "client/shared/currency.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"
#include "sandbox/catalog/catalog_text.hpp"
#include "sandbox/catalog/stock_ledger.hpp"
#include "sandbox/company/company_files.hpp"
#include "sandbox/company/company_scope.hpp"
#include "sandbox/core/secrets.hpp"

namespace qm::sandbox {

namespace {

using company::exec;
using company::sentText;
using Json = nlohmann::json;

// 2 << 20 is 2,097,152 bytes (2 MiB), the upload ceiling pictureOf enforces with a 413.
constexpr std::size_t kMaxImageBytes = std::size_t{2} << 20;
constexpr const char* kProductNotFound = "Producto no encontrado";
constexpr const char* kWarehouseNotFound = "Almacén no encontrado";
constexpr const char* kCategoryNotFound = "Categoría no encontrada";

// ---------------------------------------------------------------------------------------------
// Plumbing

using Bind = std::variant<std::int64_t, std::string>;

// Binds each value to placeholders 1, 2, … in vector order, whichever alternative it holds. The
// vector must match the SQL's ? marks one for one.
void bindAll(SQLite::Statement& statement, const std::vector<Bind>& binds) {
  int index = 1;
  for (const auto& bind : binds) std::visit([&](const auto& value) { statement.bind(index++, value); }, bind);
}

// Steps the statement to the end and turns every row into a JSON object through rowJson. A query
// with no matches gives an empty array, never null.
Json queryAll(SQLite::Database& db, const std::string& sql, const std::vector<Bind>& binds) {
  SQLite::Statement query(db, sql);
  bindAll(query, binds);
  auto rows = Json::array();
  while (query.executeStep()) rows.push_back(rowJson(query));
  return rows;
}

// Joins ids for an IN (...) list: {3, 7} gives "3,7". An empty vector gives "", which is why every
// caller here builds an IN list only from non-empty ids.
std::string idList(const std::vector<std::int64_t>& ids) {
  std::string out;
  for (auto id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

// Strings are parsed, and unparseable text reads as zero. Integers become that many whole units,
// since fromUnits(18) compares equal to a parsed "18" in rateOf. Null, floats and anything else
// read as zero.
Decimal decimalOf(const Json& value) {
  if (value.is_string()) return Decimal::parse(value.get<std::string>()).value_or(Decimal());
  if (value.is_number_integer()) return Decimal::fromUnits(value.get<std::int64_t>());
  return Decimal();
}

// Checks only the shape of four, two and two digits, not calendar validity. Text of that shape
// orders correctly as a string, which the date comparisons in the SQL below rely on.
bool isDate(std::string_view text) {
  static const std::regex pattern("[0-9]{4}-[0-9]{2}-[0-9]{2}");
  return std::regex_match(text.begin(), text.end(), pattern);
}

// A quantity without trailing zeros: "5", "2.5".
std::string plainText(Decimal value) {
  // Starts from three decimals: 2.5 prints "2.500", the zeros are stripped to "2.5", and 5 goes
  // "5.000", then "5.", then "5". The loop always stops at the dot, so zero ends as "0".
  auto text = value.toString(3);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// A record id written as text ("12").
std::optional<std::int64_t> idOf(std::string_view text) {
  // Accepts only one to eighteen ASCII digits. Eighteen digits stay below the int64 maximum, so
  // stoll cannot overflow here, and signs, spaces or an empty text give nothing.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::stoll(std::string(text));
}

// Ordered by id. Callers take the front, the lowest id, as the branch's default warehouse for new
// stock, adjustments and the default form value.
std::vector<std::int64_t> branchWarehouses(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId) {
  SQLite::Statement query(db, "SELECT id FROM warehouses WHERE idempresa = ? AND loc_id = ? ORDER BY id");
  SQLite::bind(query, companyId, branchId);
  std::vector<std::int64_t> ids;
  while (query.executeStep()) ids.push_back(query.getColumn(0).getInt64());
  return ids;
}

// True only when the warehouse exists and its idempresa is the caller's company. A warehouse of
// another company answers false, just like a missing one.
bool companyWarehouse(SQLite::Database& db, std::int64_t companyId, std::int64_t warehouseId) {
  SQLite::Statement query(db, "SELECT 1 FROM warehouses WHERE id = ? AND idempresa = ?");
  SQLite::bind(query, warehouseId, companyId);
  return query.executeStep();
}

// ---------------------------------------------------------------------------------------------
// Products as listed

const std::string kProductSelect =
    "SELECT p.pid, p.product_name, p.tipo, p.marca, p.pcat, COALESCE(c.title, '') AS category_name,"
    " p.product_code, p.barcode, p.code_type, p.unit, p.unit AS unit_code, p.product_currency, p.fproduct_price,"
    " p.product_price, p.preciomin AS precio_min, p.preciomin, p.precio_2, p.precio_3, p.precio_4,"
    " p.product_tax AS taxrate, p.product_tax, CAST(p.tax_inc AS TEXT) AS tax_inc, p.idtipoafectacion,"
    " p.codigosunat, p.idtipoexistencia, p.alert, p.peso, p.image";
// A LEFT join, so a product whose category row is gone still lists, with category_name read as ''.
const std::string kCategoryJoin = " LEFT JOIN categories c ON c.id = p.pcat";
const std::string kProductColumns = kProductSelect + " FROM products p" + kCategoryJoin;

// Adds each row's stock over `warehouses` (qty), the warehouse it is counted in, and its costs.
void addStockAndCosts(SQLite::Database& db, Json& rows, const std::vector<std::int64_t>& warehouses) {
  // Without this return, an empty page would build "pid IN ()".
  if (rows.empty()) return;
  std::vector<std::int64_t> pids;
  for (const auto& row : rows) pids.push_back(row["pid"].get<std::int64_t>());
  // Stock is summed per product across all the given warehouses. Products without any
  // product_stock row are simply absent and read as zero through operator[] below.
  std::map<std::int64_t, Decimal> stock;
  // With no warehouses, every row gets qty "0" and a null warehouse, and no stock query runs.
  if (!warehouses.empty()) {
    SQLite::Statement query(db, "SELECT pid, qty FROM product_stock WHERE pid IN (" + idList(pids) +
                                    ") AND warehouse_id IN (" + idList(warehouses) + ")");
    while (query.executeStep())
      stock[query.getColumn(0).getInt64()] += Decimal::parse(query.getColumn(1).getString()).value_or(Decimal());
  }
  // Prepared once and reused for every row. The statement was stepped for the previous row, so it
  // must be reset before rebinding.
  SQLite::Statement lastPurchase(db,
                                 "SELECT unit_cost FROM stock_movements WHERE pid = ? AND tipo = 'COMPRA'"
                                 " ORDER BY id DESC LIMIT 1");
  for (auto& row : rows) {
    auto pid = row["pid"].get<std::int64_t>();
    row["qty"] = catalog::quantityText(stock[pid]);
    row["warehouse"] = warehouses.empty() ? Json(nullptr) : Json(warehouses.front());
    // costo_cpp and precio_promedio both mirror the stored unit cost fproduct_price. ultimo_costo
    // is the unit cost of the newest COMPRA movement (highest id), falling back to that same
    // stored cost when the product was never bought.
    auto cost = textOf(row, "fproduct_price");
    row["costo_cpp"] = cost;
    row["precio_promedio"] = cost;
    lastPurchase.reset();
    lastPurchase.bind(1, pid);
    row["ultimo_costo"] = lastPurchase.executeStep() ? lastPurchase.getColumn(0).getString() : cost;
  }
}

// Has no active filter, so a retired product is still found here, as productMovements needs. The
// answer is null when the pid is missing or belongs to another company.
Json productJson(SQLite::Database& db, std::int64_t companyId, std::int64_t pid,
                 const std::vector<std::int64_t>& warehouses) {
  auto rows = queryAll(db, kProductColumns + " WHERE p.pid = ? AND p.idempresa = ?", {pid, companyId});
  addStockAndCosts(db, rows, warehouses);
  return rows.empty() ? Json(nullptr) : rows[0];
}

// GET /products: `search_text` (name, code, barcode or brand, accents and case ignored), `type`
// "P"/"S", `pcat` (a category), `warehouse` (goods stocked there, with that warehouse's stock), `limit`, `offset`.
// Answers the page, `total` and the stock's value at cost per currency.
Reply listProducts(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto companyId = call.user().companyId;
  auto type = sentText(call, "type").value_or("");
  if (!type.empty() && type != "P" && type != "S") return fail(422, "Tipo de producto inválido");
  // The page size defaults to 20 and is held to 1..5000. A negative offset becomes 0.
  auto limit = std::clamp<std::int64_t>(call.integer("limit").value_or(20), 1, 5000);
  auto offset = std::max<std::int64_t>(call.integer("offset").value_or(0), 0);
  auto terms = catalog::searchTerms(call.text("search_text", ""));

  return call.storage.read([&](SQLite::Database& db) -> Reply {
    // The caller's branch decides the default stock scope: that branch's warehouses, which may be
    // none.
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    auto warehouses = branchWarehouses(db, companyId, *branch);

    std::string where = " WHERE p.idempresa = ? AND p.active = 1";
    std::vector<Bind> binds{companyId};
    if (!type.empty()) {
      where += " AND p.tipo = ?";
      binds.emplace_back(type);
    }
    if (auto category = call.integer("pcat"); category && *category > 0) {
      where += " AND p.pcat = ?";
      binds.emplace_back(*category);
    }
    // A non-empty warehouse must be numeric and the company's, otherwise the answer is 404. It
    // then replaces the branch scope for stock and keeps only products that have a product_stock
    // row in it.
    if (auto sent = sentText(call, "warehouse"); sent && !sent->empty()) {
      auto warehouse = call.integer("warehouse");
      if (!warehouse || !companyWarehouse(db, companyId, *warehouse)) return fail(404, kWarehouseNotFound);
      warehouses = {*warehouse};
      where += " AND EXISTS(SELECT 1 FROM product_stock s WHERE s.pid = p.pid AND s.warehouse_id = ?)";
      binds.emplace_back(*warehouse);
    }
    // Words of three letters or more are phrases of the trigram index (a substring match that
    // reads no row); shorter ones, and any word when none is that long, filter the folded column.
    std::string match;
    // For the search "arroz co", "arroz" becomes the phrase "arroz" for the index and "co" goes to
    // the LIKE filter below. Each double quote inside a term is doubled so the term stays one
    // quoted phrase.
    for (const auto& term : terms) {
      if (term.size() < 3) continue;
      std::string phrase = "\"";
      for (char c : term) {
        if (c == '"') phrase.push_back('"');
        phrase.push_back(c);
      }
      match += (match.empty() ? "" : " AND ") + phrase + "\"";
    }
    // The index's matches drive the query (CROSS JOIN keeps that order): a rare word reads a
    // handful of rows instead of walking the whole catalog in name order.
    std::string from = " FROM products p";
    if (!match.empty()) {
      from = " FROM product_search s CROSS JOIN products p ON p.pid = s.rowid";
      where += " AND product_search MATCH ?";
      binds.emplace_back(match);
    }
    // Short terms reach the LIKE filter on the precomputed search_key, through containsPattern
    // with backslash as the escape character. Several terms are ANDed.
    for (const auto& term : terms) {
      if (term.size() >= 3) continue;
      where += " AND p.search_key LIKE ? ESCAPE '\\'";
      binds.emplace_back(containsPattern(term));
    }

    // One pass over the matches gives the count, the stock's value at cost and the page's ids in
    // name order; only the page's rows are then read whole.
    std::string stockJoin = " LEFT JOIN product_stock st ON st.pid = p.pid AND p.tipo = 'P' AND st.warehouse_id IN (" +
                            idList(warehouses) + ")";
    // Column 4 is NULL either when there is no warehouse scope or when the product has no stock
    // row in it. Such rows count as hits but add no value.
    SQLite::Statement pass(db, "SELECT p.pid, p.product_name, p.product_currency, p.fproduct_price, " +
                                   std::string(warehouses.empty() ? "NULL" : "st.qty") + from +
                                   (warehouses.empty() ? "" : stockJoin) + where);
    bindAll(pass, binds);
    struct Hit {
      std::string name;
      std::int64_t pid;
    };
    std::vector<Hit> hits;
    std::unordered_set<std::int64_t> seen;
    std::map<std::string, Decimal> value;
    // Only a product's first row adds a hit, so duplicate join rows never inflate total. Every row
    // with stock adds cost × qty to its currency: cost 2.50 with 4 and 6 units in two warehouses
    // adds 25.00.
    while (pass.executeStep()) {
      auto pid = pass.getColumn(0).getInt64();
      if (seen.insert(pid).second) hits.push_back({pass.getColumn(1).getString(), pid});
      if (pass.getColumn(4).isNull()) continue;
      auto cost = Decimal::parse(pass.getColumn(3).getString()).value_or(Decimal());
      auto qty = Decimal::parse(pass.getColumn(4).getString()).value_or(Decimal());
      value[pass.getColumn(2).getString()] += cost * qty;
    }
    // Ties on name fall back to pid, so pages stay stable when names repeat.
    auto byName = [](const Hit& a, const Hit& b) { return a.name != b.name ? a.name < b.name : a.pid < b.pid; };
    // An offset past the end yields an empty page while total still reports every match.
    auto first = std::min<std::size_t>(static_cast<std::size_t>(offset), hits.size());
    auto last = std::min<std::size_t>(first + static_cast<std::size_t>(limit), hits.size());
    // Only the first `last` elements need to be in order, because the page is [first, last). The
    // rest stay unsorted.
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(last), hits.end(), byName);
    std::vector<std::int64_t> pageIds;
    for (auto i = first; i < last; ++i) pageIds.push_back(hits[i].pid);
    auto rows = Json::array();
    if (!pageIds.empty()) {
      // IN returns rows in no given order. byId puts them back in the page's name order.
      auto found = queryAll(db, kProductColumns + " WHERE p.pid IN (" + idList(pageIds) + ")", {});
      std::map<std::int64_t, Json> byId;
      for (auto& row : found) {
        auto pid = row["pid"].get<std::int64_t>();  // read before the move: the right side goes first
        byId[pid] = std::move(row);
      }
      for (auto id : pageIds) rows.push_back(std::move(byId[id]));
    }
    // Page rows get stock from the same scope the totals used, so with a warehouse filter each qty
    // is that warehouse's alone.
    addStockAndCosts(db, rows, warehouses);
    auto total = static_cast<std::int64_t>(hits.size());

    auto byCurrency = Json::object();
    // Each currency's total value at cost is sent as text with two decimals. A currency appears
    // only if some stocked row had it.
    for (const auto& [currency, amount] : value) byCurrency[currency] = r2(amount).toString(2);
    return ok(std::move(rows)).with("total", total).with("total_value_by_currency", byCurrency);
  });
}

// ---------------------------------------------------------------------------------------------
// The product form

struct ProductForm {
  // Holds what readForm accepted, in the form the products columns store. qty and warehouse are
  // used only when creating a good.
  std::string name, tipo, marca, code, barcode, codeType, unit, currency, codigosunat, tipoExistencia, affectation,
      rate;
  std::int64_t category = 0;
  std::int64_t warehouse = 0;  // 0: none
  Decimal cost, price, minimum, price2, price3, price4, alert, qty, peso;
  int taxInc = 0;
};

// A non-negative number with at most `decimals` decimals; empty reads as zero unless required.
std::expected<Decimal, Reply> numberField(const std::string& text, std::string_view label, int decimals,
                                          bool required = false) {
  // An empty text is zero, or a 422 naming the field when required.
  if (text.empty()) {
    if (required) return std::unexpected(fail(422, std::string(label) + " es obligatorio"));
    return Decimal();
  }
  // "12.5" passes with 4 decimals. ".5", "1.", "1.2.3", "-1", "1e3" and, with 4 decimals,
  // "1.23456" all fail the shape before parsing, so negatives and exponents never reach
  // Decimal::parse.
  auto dot = text.find('.');
  bool shape = text.find_first_not_of("0123456789.") == std::string::npos && text.front() != '.' &&
               (dot == std::string::npos || (text.find('.', dot + 1) == std::string::npos && dot + 1 < text.size() &&
                                             text.size() - dot - 1 <= static_cast<std::size_t>(decimals)));
  auto value = shape ? Decimal::parse(text) : std::nullopt;
  if (!value)
    return std::unexpected(
        fail(422, fmt::format("{} debe ser un número mayor o igual a 0 con hasta {} decimales", label, decimals)));
  return *value;
}

// "18", "18.00" -> "18"; the three rates the editor offers.
std::optional<std::string> rateOf(const std::string& text) {
  // Compares numerically, so "18.00" answers "18". Any other rate, such as "12", answers nothing.
  auto value = Decimal::parse(text);
  if (!value) return std::nullopt;
  for (int rate : {18, 10, 0})
    if (*value == Decimal::fromUnits(rate)) return std::to_string(rate);
  return std::nullopt;
}

// "PEN" or "USD" from any name the currency normaliser knows; nothing for others.
std::optional<std::string> catalogCurrency(const std::string& text) {
  // The second argument is the fallback. A text the normaliser does not recognise yields different
  // answers under the EUR and PEN fallbacks and is refused, and a text that really means EUR is
  // refused too.
  auto asEuro = normalizeCurrency(text, Currency::EUR);
  if (asEuro != normalizeCurrency(text, Currency::PEN) || asEuro == Currency::EUR) return std::nullopt;
  return std::string(currencyCode(asEuro));
}

// The company's defaults for what a new product does not say.
struct Defaults {
  // The hard defaults used when the company and branch say nothing. A zero category or warehouse
  // means none exists.
  std::string currency = "PEN", affectation = "10", rate = "18", codigosunat = "0101";
  std::int64_t category = 0;
  std::int64_t warehouse = 0;
};

Defaults defaultsFor(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId) {
  Defaults d;
  // Each company setting overrides its default only when it holds a recognised value.
  auto tax =
      selectOne(db, "SELECT modo_igv, taxid, codigosunat FROM company_tax_defaults WHERE idempresa = ?", companyId);
  auto affectation = textOf(tax, "modo_igv");
  if (affectation == "10" || affectation == "20" || affectation == "30" || affectation == "40")
    d.affectation = affectation;
  auto rate = Decimal::parse(textOf(tax, "taxid"));
  // A positive taxid sets the rate to "10" when it is exactly 10 and to "18" for anything else, so
  // "12" becomes "18". A zero or missing taxid leaves "18".
  if (rate && *rate > Decimal()) d.rate = rate == Decimal::fromUnits(10) ? "10" : "18";
  if (auto code = textOf(tax, "codigosunat"); !code.empty()) d.codigosunat = code;
  auto branch = selectOne(db, "SELECT currency FROM locations WHERE id = ?", branchId);
  // Any branch currency other than USD, including an empty one, becomes PEN.
  d.currency = std::string(currencyCode(normalizeCurrency(textOf(branch, "currency"))));
  if (d.currency != "USD") d.currency = "PEN";
  // The company's lowest-id category becomes the default. With none, readForm refuses creation
  // until one is registered.
  auto category = selectOne(db, "SELECT id FROM categories WHERE idempresa = ? ORDER BY id LIMIT 1", companyId);
  if (category.is_object()) d.category = category["id"].get<std::int64_t>();
  auto warehouses = branchWarehouses(db, companyId, branchId);
  if (!warehouses.empty()) d.warehouse = warehouses.front();
  return d;
}

// Reads the form over `current` (the stored row on update, null on create): a field not sent keeps
// its stored value or takes the default. Checks everything that needs no other table.
std::expected<ProductForm, Reply> readForm(const Call& call, const Json& current, const Defaults& defaults) {
  // On update, a field that is sent, even as an empty text, replaces the stored value. That is how
  // an optional field such as marca is cleared.
  bool creating = current.is_null();
  auto field = [&](std::string_view key, std::string_view column, const std::string& fallback) {
    if (auto sent = sentText(call, key)) return *sent;
    return creating ? fallback : textOf(current, column);
  };
  ProductForm f;
  f.tipo = field("tipo", "tipo", "P");
  if (f.tipo != "P" && f.tipo != "S") return std::unexpected(fail(422, "Tipo de producto inválido"));
  bool service = f.tipo == "S";
  f.name = field("product_name", "product_name", "");
  if (f.name.empty()) return std::unexpected(fail(422, "El nombre del producto es obligatorio"));
  if (auto refused = company::refuseLonger(f.name, 200, "El nombre del producto")) return std::unexpected(*refused);
  f.marca = field("marca", "marca", "");
  if (auto refused = company::refuseLonger(f.marca, 100, "La marca")) return std::unexpected(*refused);

  // The category is validated here only as digits. checkReferences later confirms it is the
  // company's.
  auto category = field("product_cat", "pcat", defaults.category > 0 ? std::to_string(defaults.category) : "");
  if (category.empty()) return std::unexpected(fail(422, "Registra al menos una categoría antes de crear productos"));
  auto categoryId = idOf(category);
  if (!categoryId) return std::unexpected(fail(422, kCategoryNotFound));
  f.category = *categoryId;

  // Services carry no codes; a good switched to service loses them.
  f.code = service ? "" : field("product_code", "product_code", "");
  if (auto refused = company::refuseLonger(f.code, 50, "El código interno")) return std::unexpected(*refused);
  // The code type defaults to EAN13. barcodeProblem judges the barcode against the chosen type,
  // including an empty barcode.
  f.codeType = field("code_type", "code_type", "EAN13");
  if (!catalog::isCodeType(f.codeType)) return std::unexpected(fail(422, "Tipo de código de barras inválido"));
  f.barcode = service ? "" : field("barcode", "barcode", "");
  if (auto problem = catalog::barcodeProblem(f.codeType, f.barcode)) return std::unexpected(fail(422, *problem));

  // The unit defaults to ZZ for services and NIU for goods. checkReferences confirms the unit
  // exists in units.
  f.unit = field("unit", "unit", service ? "ZZ" : "NIU");
  auto currency = catalogCurrency(field("product_currency", "product_currency", defaults.currency));
  if (!currency) return std::unexpected(fail(422, "La moneda de los precios debe ser PEN o USD"));
  f.currency = *currency;

  struct Amount {
    std::string_view key, label;
    Decimal* target;
  };
  // Cost, minimum and the three alternate prices are optional. Each allows four decimals, and an
  // empty one reads as zero.
  for (auto [key, label, target] :
       {Amount{"fproduct_price", "El costo unitario", &f.cost}, Amount{"preciomin", "El precio mínimo", &f.minimum},
        Amount{"precio_2", "El precio 2", &f.price2}, Amount{"precio_3", "El precio 3", &f.price3},
        Amount{"precio_4", "El precio 4", &f.price4}}) {
    auto value = numberField(field(key, key, ""), label, 4);
    if (!value) return std::unexpected(value.error());
    *target = *value;
  }
  // Required, but on update the stored price is the fallback, so an edit that leaves it out still
  // passes.
  auto price = numberField(field("product_price", "product_price", ""), "El precio de venta", 4, true);
  if (!price) return std::unexpected(price.error());
  f.price = *price;
  // A minimum of zero always passes. A positive minimum may equal the price but not exceed it.
  if (f.minimum > f.price) return std::unexpected(fail(422, "El precio mínimo no puede superar el precio de venta"));

  // tax_inc becomes 0 or 1 through flagOf. Text it cannot read is refused.
  auto taxInc = company::flagOf(field("tax_inc", "tax_inc", "0"));
  if (!taxInc) return std::unexpected(fail(422, "Indica si el precio incluye IGV"));
  f.taxInc = *taxInc;
  f.affectation = field("idtipoafectacion", "idtipoafectacion", defaults.affectation);
  // 11-17 are taxed in a sale's totals, with the company rate (their items travel at rate 0).
  bool taxedKind = f.affectation.size() == 2 && f.affectation >= "10" && f.affectation <= "17";
  if (!taxedKind && f.affectation != "20" && f.affectation != "30" && f.affectation != "40")
    return std::unexpected(fail(422, "Afectación IGV inválida"));
  // Only affectation 10 keeps a chosen rate. Exempt, unaffected, export and the 11–17 kinds are
  // all stored at rate "0".
  if (f.affectation != "10") {
    f.rate = "0";  // only taxed goods carry a rate
  } else {
    auto rate = rateOf(field("product_tax", "product_tax", defaults.rate));
    if (!rate) return std::unexpected(fail(422, "La tasa de IGV debe ser 18, 10 o 0"));
    f.rate = *rate;
  }
  f.codigosunat = field("codigosunat", "codigosunat", defaults.codigosunat);
  if (auto refused = company::refuseLonger(f.codigosunat, 20, "El código SUNAT")) return std::unexpected(*refused);
  // The existence type defaults to "00" for services and "01" for goods, and checkReferences
  // checks it against stock_types.
  f.tipoExistencia = field("idtipoexistencia", "idtipoexistencia", service ? "00" : "01");

  // Alert and weight allow three decimals. The stock alert defaults to 1 on create and to the
  // stored value on update.
  auto alert = numberField(field("alert", "alert", "1"), "La alerta de stock mínimo", 3);
  if (!alert) return std::unexpected(alert.error());
  f.alert = *alert;
  auto peso = numberField(field("peso", "peso", ""), "El peso", 3);
  if (!peso) return std::unexpected(peso.error());
  f.peso = *peso;
  // Initial stock is read only when creating a good, so an update ignores product_qty and
  // product_warehouse entirely.
  if (creating && !service) {
    auto qty = numberField(sentText(call, "product_qty").value_or(""), "El stock inicial", 3);
    if (!qty) return std::unexpected(qty.error());
    f.qty = *qty;
    auto warehouse = sentText(call, "product_warehouse").value_or("");
    // With no warehouse sent, the branch's first warehouse is used, or 0 when the branch has none.
    // A sent value that is not numeric is refused here, and its ownership is checked in
    // checkReferences.
    if (warehouse.empty()) {
      f.warehouse = defaults.warehouse;
    } else {
      auto id = call.integer("product_warehouse");
      if (!id) return std::unexpected(fail(422, kWarehouseNotFound));
      f.warehouse = *id;
    }
  }
  return f;
}

// What the form names in other tables, and the codes no other live product may hold.
std::optional<Reply> checkReferences(SQLite::Database& db, std::int64_t companyId, const ProductForm& f,
                                     std::int64_t pid) {
  // pid is 0 on create. On update it excludes the product's own row, so keeping its current codes
  // is not a clash.
  if (selectOne(db, "SELECT 1 FROM categories WHERE id = ? AND idempresa = ?", f.category, companyId).is_null())
    return fail(422, kCategoryNotFound);
  // Units and existence types are shared tables, looked up without a company filter.
  if (selectOne(db, "SELECT 1 FROM units WHERE code = ?", f.unit).is_null())
    return fail(422, "Unidad de medida inválida");
  if (selectOne(db, "SELECT 1 FROM stock_types WHERE idtipoexistencia = ?", f.tipoExistencia).is_null())
    return fail(422, "Tipo de existencia inválido");
  if (f.warehouse > 0 && !companyWarehouse(db, companyId, f.warehouse)) return fail(422, kWarehouseNotFound);
  // Reached when initial stock was given but no warehouse could be chosen, because the branch has
  // none and none was sent.
  if (f.qty > Decimal() && f.warehouse <= 0)
    return fail(422, "Registra al menos un almacén en la sede para recibir el stock inicial");
  // Only active products of the company count, so codes of a product retired by deleteProduct can
  // be taken again.
  auto taken = [&](const char* column, const std::string& value) {
    return selectOne(db,
                     std::string("SELECT product_name FROM products WHERE idempresa = ? AND active = 1 AND ") + column +
                         " = ? AND pid <> ?",
                     companyId, value, pid);
  };
  if (!f.code.empty())
    if (auto other = taken("product_code", f.code); !other.is_null())
      return fail(409, "El código interno ya está registrado en otro producto: " + textOf(other, "product_name"));
  if (!f.barcode.empty())
    if (auto other = taken("barcode", f.barcode); !other.is_null())
      return fail(409, "El código de barras ya está registrado en otro producto: " + textOf(other, "product_name"));
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Pictures

std::filesystem::path imageFolder(const SandboxOptions& options) {
  // All product pictures live in one folder under the data directory, shared by every company.
  return options.dataDir / "userfiles" / "product";
}

// Only names we generate are ever served or removed.
bool isImageName(const std::string& name) {
  // A matching name has no slash and no "..", so the path built from it always stays inside the
  // image folder. Only such names are served or deleted.
  static const std::regex pattern("prod_[0-9]+_[0-9a-f]{24}\\.(png|jpg|gif|webp)");
  return std::regex_match(name, pattern);
}

struct Picture {
  std::string name;
  std::string bytes;
};

// The uploaded `image`, checked; nothing when none came.
std::expected<std::optional<Picture>, Reply> pictureOf(const Call& call) {
  // No file, or an empty one, is not an error. Create keeps default.png and update keeps the
  // current picture.
  const auto* upload = call.file("image");
  if (!upload || upload->bytes.empty()) return std::nullopt;
  // Size is checked before content sniffing. The extension then comes from the detected bytes, not
  // from the uploaded file name.
  if (upload->bytes.size() > kMaxImageBytes) return std::unexpected(fail(413, "La imagen no debe pesar más de 2 MB"));
  auto kind = company::sniffImage(upload->bytes);
  if (!kind) return std::unexpected(fail(415, "La imagen debe ser PNG, JPG, GIF o WEBP"));
  auto random = randomToken();
  if (!random) return std::unexpected(fail(500, "No se pudo guardar la imagen"));
  // The name joins the company id, the first 24 characters of a random token, and the sniffed
  // extension, the shape isImageName accepts.
  return Picture{"prod_" + std::to_string(call.user().companyId) + "_" + random->substr(0, 24) + "." +
                     std::string(kind->extension),
                 upload->bytes};
}

bool writePicture(const SandboxOptions& options, const Picture& picture) {
  std::error_code ec;
  auto folder = imageFolder(options);
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  // The bytes are written under a ".part" name and renamed afterwards, so the final name never
  // holds a half-written file. The stream closes at the end of the block, before the rename.
  auto partial = folder / (picture.name + ".part");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(picture.bytes.data(), static_cast<std::streamsize>(picture.bytes.size()));
    if (!out) return false;
  }
  std::filesystem::rename(partial, folder / picture.name, ec);
  // When the rename fails, the partial file is removed. That removal reuses ec, so the result
  // reflects the removal when the rename had failed.
  if (ec) std::filesystem::remove(partial, ec);
  return !ec;
}

void removePicture(const SandboxOptions& options, const std::string& name) {
  std::error_code ec;
  // Names that isImageName rejects, such as "default.png", are ignored, so the shared default is
  // never deleted. Filesystem errors are ignored too.
  if (isImageName(name)) std::filesystem::remove(imageFolder(options) / name, ec);
}

Reply serveImage(Call& call) {
  // A missing :name parameter becomes an empty name, which productImage answers with 404.
  return productImage(call.options, call.param("name").value_or(""));
}

// ---------------------------------------------------------------------------------------------
// Create, update, delete

// A movement made by the caller outside any document.
catalog::StockMove stockMove(const Call& call, std::int64_t pid, std::int64_t warehouse, Decimal qty, std::string tipo,
                             std::string reason, Decimal unitCost) {
  // Fills the movement from the call's user (company and employee), with no document attached. A
  // negative qty means an exit.
  catalog::StockMove move;
  move.companyId = call.user().companyId;
  move.pid = pid;
  move.warehouseId = warehouse;
  move.qty = qty;
  move.tipo = std::move(tipo);
  move.reason = std::move(reason);
  move.unitCost = unitCost;
  move.employeeId = call.user().employeeId;
  return move;
}

// "20" + the product id in ten digits + check digit: an in-store EAN-13 that cannot clash with
// a manufacturer's.
std::string generatedBarcode(std::int64_t pid) {
  // pid 42 gives body "200000000042" (twelve digits) and gtinCheckDigit adds the thirteenth.
  auto body = fmt::format("20{:010}", pid);
  return body + catalog::gtinCheckDigit(body);
}

// POST /inventory (multipart, also the quick product form): the product record; `product_qty`
// enters `product_warehouse` as an INICIAL movement. Answers the product as listed.
Reply createProduct(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  // The upload is checked before the transaction, so a bad picture is refused without touching the
  // database.
  auto picture = pictureOf(call);
  if (!picture) return picture.error();
  auto companyId = call.user().companyId;
  // Set once the file is on disk. After the transaction, an error reply with this flag set removes
  // the orphaned file.
  bool pictureWritten = false;
  auto reply = call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    // A null current means creation, so every unsent field takes a company or branch default.
    auto form = readForm(call, nullptr, defaultsFor(db, companyId, *branch));
    if (!form) return form.error();
    const auto& f = *form;
    if (auto refused = checkReferences(db, companyId, f, 0)) return *refused;
    exec(db,
         "INSERT INTO products(idempresa, tipo, product_name, marca, pcat, product_code, barcode, code_type, unit,"
         " product_currency, fproduct_price, product_price, preciomin, precio_2, precio_3, precio_4, tax_inc,"
         " idtipoafectacion, product_tax, codigosunat, idtipoexistencia, alert, peso, image)"
         " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         companyId, f.tipo, f.name, f.marca, f.category, f.code, f.barcode, f.codeType, f.unit, f.currency,
         catalog::amountText(f.cost), catalog::amountText(f.price), catalog::amountText(f.minimum),
         catalog::amountText(f.price2), catalog::amountText(f.price3), catalog::amountText(f.price4), f.taxInc,
         f.affectation, f.rate, f.codigosunat, f.tipoExistencia, plainText(f.alert), f.peso.toString(3),
         *picture ? (*picture)->name : std::string("default.png"));
    // pid is the new row's id, needed for the generated barcode, the initial movement and the
    // answer.
    auto pid = db.getLastInsertRowid();
    // Goods of type NONE with no barcode get an in-store one. It is skipped if an active product
    // of the company already holds that code, leaving the barcode empty.
    if (f.tipo == "P" && f.codeType == "NONE" && f.barcode.empty()) {
      auto code = generatedBarcode(pid);
      if (selectOne(db, "SELECT 1 FROM products WHERE idempresa = ? AND barcode = ? AND active = 1", companyId, code)
              .is_null())
        exec(db, "UPDATE products SET barcode = ? WHERE pid = ?", code, pid);
    }
    // A positive initial stock enters as an INICIAL movement at the form's unit cost. A refusal
    // from moveStock becomes a 422 carrying its message.
    if (f.qty > Decimal()) {
      auto moved = catalog::moveStock(db, stockMove(call, pid, f.warehouse, f.qty, "INICIAL", "STOCK INICIAL", f.cost));
      if (!moved) return fail(422, moved.error());
    }
    // The file is written after every database step, so a refusal earlier in the transaction never
    // leaves a picture behind.
    if (*picture) {
      if (!writePicture(call.options, **picture)) return fail(500, "No se pudo guardar la imagen");
      pictureWritten = true;
    }
    auto warehouses = branchWarehouses(db, companyId, *branch);
    return ok(productJson(db, companyId, pid, warehouses), "Producto creado");
  });
  if (reply.status >= 400 && pictureWritten) removePicture(call.options, (*picture)->name);
  return reply;
}

// PUT /inventory (the editor posts it with _method PUT): `pid` and the fields to change; a field
// not sent keeps its value. The initial stock is not editable; a new `image` file replaces the
// picture.
Reply updateProduct(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  // The product can be named as pid or as id. Only a numeric value counts.
  auto pid = call.integer("pid");
  if (!pid) pid = call.integer("id");
  if (!pid) return fail(422, "Indica el producto");
  auto picture = pictureOf(call);
  if (!picture) return picture.error();
  auto companyId = call.user().companyId;
  std::string previousImage;
  bool pictureWritten = false;
  auto reply = call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    // Only an active product of the company can be edited. Retired or foreign products answer 404.
    auto current =
        selectOne(db, "SELECT * FROM products WHERE pid = ? AND idempresa = ? AND active = 1", *pid, companyId);
    if (current.is_null()) return fail(404, kProductNotFound);
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    auto form = readForm(call, current, defaultsFor(db, companyId, *branch));
    if (!form) return form.error();
    const auto& f = *form;
    if (auto refused = checkReferences(db, companyId, f, *pid)) return *refused;
    // A good can become a service only with no stock anywhere. Any stock row not stored as '0.000'
    // blocks the change; the zero rows are then deleted.
    if (f.tipo == "S" && textOf(current, "tipo") == "P") {
      if (!selectOne(db, "SELECT 1 FROM product_stock WHERE pid = ? AND qty <> '0.000'", *pid).is_null())
        return fail(409, "El producto tiene stock: ajústalo a cero antes de convertirlo en servicio");
      exec(db, "DELETE FROM product_stock WHERE pid = ?", *pid);
    }
    // Remembered so the old picture can be removed, but only once the new one has been saved
    // successfully.
    previousImage = textOf(current, "image");
    exec(db,
         "UPDATE products SET tipo = ?, product_name = ?, marca = ?, pcat = ?, product_code = ?, barcode = ?,"
         " code_type = ?, unit = ?, product_currency = ?, fproduct_price = ?, product_price = ?, preciomin = ?,"
         " precio_2 = ?, precio_3 = ?, precio_4 = ?, tax_inc = ?, idtipoafectacion = ?, product_tax = ?,"
         " codigosunat = ?, idtipoexistencia = ?, alert = ?, peso = ?, image = ? WHERE pid = ?",
         f.tipo, f.name, f.marca, f.category, f.code, f.barcode, f.codeType, f.unit, f.currency,
         catalog::amountText(f.cost), catalog::amountText(f.price), catalog::amountText(f.minimum),
         catalog::amountText(f.price2), catalog::amountText(f.price3), catalog::amountText(f.price4), f.taxInc,
         f.affectation, f.rate, f.codigosunat, f.tipoExistencia, plainText(f.alert), f.peso.toString(3),
         *picture ? (*picture)->name : previousImage, *pid);
    if (*picture) {
      if (!writePicture(call.options, **picture)) return fail(500, "No se pudo guardar la imagen");
      pictureWritten = true;
    }
    return ok(productJson(db, companyId, *pid, branchWarehouses(db, companyId, *branch)), "Producto actualizado");
  });
  if (reply.status >= 400 && pictureWritten) removePicture(call.options, (*picture)->name);
  // The old file goes only when the update succeeded with a new picture. removePicture leaves
  // default.png alone.
  if (reply.status < 400 && *picture) removePicture(call.options, previousImage);
  return reply;
}

// DELETE /inventory?id=: the product leaves the catalog; its row stays for the documents and
// movements that name it, and its codes become free.
Reply deleteProduct(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto pid = call.integer("id");
  if (!pid) return fail(422, "Indica el producto");
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    // A soft delete: the row stays and only active flips to 0. A product that is missing, already
    // retired or another company's changes no row and answers 404.
    SQLite::Statement update(db, "UPDATE products SET active = 0 WHERE pid = ? AND idempresa = ? AND active = 1");
    SQLite::bind(update, *pid, call.user().companyId);
    if (update.exec() == 0) return fail(404, kProductNotFound);
    return ok(nullptr, "Producto eliminado");
  });
}

// ---------------------------------------------------------------------------------------------
// Stock

constexpr std::string_view kAdjustmentReasons[] = {"AJUSTE DE INVENTARIO", "ERROR EN REGISTRO", "PRODUCTO DAÑADO",
                                                   "CONSUMO INTERNO", "OTRO"};

// POST /stock_adjustment: `pid`, `qty` (above 0), `type` "1" entry / "2" exit, `reason`; the
// branch's main warehouse unless `warehouse` names another of the company.
Reply adjustStock(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto pid = call.integer("pid");
  if (!pid) return fail(422, "Indica el producto");
  // The quantity is required, allows three decimals and must be non-zero. Its shape check has
  // already ruled out negatives.
  auto qty = numberField(sentText(call, "qty").value_or(""), "La cantidad", 3, true);
  if (!qty || qty->isZero()) return fail(422, "Ingrese una cantidad válida");
  auto type = sentText(call, "type").value_or("1");
  if (type != "1" && type != "2") return fail(422, "Tipo de movimiento inválido");
  auto reason = sentText(call, "reason").value_or("AJUSTE DE INVENTARIO");
  // The reason must be exactly one of the five fixed texts. Any other spelling or case is refused.
  if (std::find(std::begin(kAdjustmentReasons), std::end(kAdjustmentReasons), reason) == std::end(kAdjustmentReasons))
    return fail(422, "Motivo de ajuste inválido");
  auto companyId = call.user().companyId;
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto product =
        selectOne(db, "SELECT tipo, fproduct_price FROM products WHERE pid = ? AND idempresa = ? AND active = 1", *pid,
                  companyId);
    if (product.is_null()) return fail(404, kProductNotFound);
    if (textOf(product, "tipo") == "S") return fail(422, "Los servicios no manejan stock");
    // A sent warehouse must be the company's. Otherwise the branch's lowest-id warehouse is used,
    // and a branch without warehouses is refused.
    std::int64_t warehouse = 0;
    if (auto sent = sentText(call, "warehouse"); sent && !sent->empty()) {
      auto id = call.integer("warehouse");
      if (!id || !companyWarehouse(db, companyId, *id)) return fail(404, kWarehouseNotFound);
      warehouse = *id;
    } else {
      auto branch = company::branchOf(call, db);
      if (!branch) return branch.error();
      auto warehouses = branchWarehouses(db, companyId, *branch);
      if (warehouses.empty()) return fail(422, "La sede no tiene almacenes");
      warehouse = warehouses.front();
    }
    // Type "2" negates the quantity so that moveStock records an exit. The movement is valued at
    // the product's stored unit cost, read through decimalOf.
    auto moved = catalog::moveStock(db, stockMove(call, *pid, warehouse, type == "1" ? *qty : -*qty, "AJUSTE", reason,
                                                  decimalOf(product["fproduct_price"])));
    if (!moved) return fail(422, moved.error());
    // previous_qty and qty are the warehouse's stock before and after, as moveStock reported them.
    // movement_id points at the new ledger row.
    return ok({{"pid", *pid},
               {"warehouse", warehouse},
               {"previous_qty", catalog::quantityText(moved->before)},
               {"qty", catalog::quantityText(moved->after)},
               {"movement_id", moved->movementId}},
              "Stock ajustado y registrado en Kardex");
  });
}

// ---------------------------------------------------------------------------------------------
// Movements viewer

std::string documentName(const std::string& type) {
  // Other document codes pass through unchanged.
  if (type == "F") return "FACTURA";
  if (type == "B") return "BOLETA";
  if (type == "N") return "NOTA DE VENTA";
  return type;
}

// These replies also carry status "error", matching the "success" status of the normal answer.
Reply movementsError(int status, std::string message) {
  return fail(status, std::move(message)).with("status", "error");
}

// GET /product_movements: `pid`, and optionally `loc`, `sdate`, `edate` (YYYY-MM-DD, inclusive).
// Sales, purchases and returns of the product, newest first, with their summary. Sales come from
// the ledger and, for documents that left no movement (services, older data), from their lines.
Reply productMovements(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto pid = call.integer("pid");
  if (!pid) return movementsError(422, "Indica el producto");
  // Both dates are optional and inclusive, and each is checked for shape before any read.
  auto from = sentText(call, "sdate").value_or("");
  auto to = sentText(call, "edate").value_or("");
  if ((!from.empty() && !isDate(from)) || (!to.empty() && !isDate(to)))
    return movementsError(422, "Las fechas deben tener el formato AAAA-MM-DD");
  auto companyId = call.user().companyId;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    std::optional<std::int64_t> branch;
    // A sent loc limits stock and history to the caller's branch as branchOf resolves it, and its
    // refusal keeps the movements error shape. Without loc, every company warehouse is used.
    if (auto loc = sentText(call, "loc"); loc && !loc->empty()) {
      auto id = company::branchOf(call, db);
      if (!id) return movementsError(id.error().status, textOf(id.error().envelope, "message"));
      branch = *id;
    }
    std::vector<std::int64_t> warehouses;
    if (branch) {
      warehouses = branchWarehouses(db, companyId, *branch);
    } else {
      SQLite::Statement all(db, "SELECT id FROM warehouses WHERE idempresa = ? ORDER BY id");
      all.bind(1, companyId);
      while (all.executeStep()) warehouses.push_back(all.getColumn(0).getInt64());
    }
    // Retired products are still shown, because productJson has no active filter.
    auto product = productJson(db, companyId, *pid, warehouses);
    if (product.is_null()) return movementsError(404, kProductNotFound);

    // Both WHERE clauses add the same conditions in the same order, so the one binds vector fits
    // both queries.
    std::string ledgerWhere = " WHERE m.pid = ? AND m.idempresa = ? AND m.tipo IN ('VENTA', 'COMPRA', 'DEVOLUCION')";
    std::string linesWhere = " WHERE it.pid = ? AND i.idempresa = ?";
    std::vector<Bind> binds{*pid, companyId};
    if (branch) {
      ledgerWhere += " AND m.loc_id = ?";
      linesWhere += " AND i.loc_id = ?";
      binds.emplace_back(*branch);
    }
    if (!from.empty()) {
      // Ledger rows compare the first ten characters of created_at. Invoice lines compare the
      // invoice's fecha column.
      ledgerWhere += " AND substr(m.created_at, 1, 10) >= ?";
      linesWhere += " AND i.fecha >= ?";
      binds.emplace_back(from);
    }
    if (!to.empty()) {
      ledgerWhere += " AND substr(m.created_at, 1, 10) <= ?";
      linesWhere += " AND i.fecha <= ?";
      binds.emplace_back(to);
    }
    auto movements = queryAll(db,
                              "SELECT m.created_at AS fecha, m.tipo, m.tipo_doc, m.comprobante, m.entidad,"
                              " m.entidad_doc, m.qty AS quantity, m.price, m.total AS subtotal, m.total, m.estado,"
                              " COALESCE(l.name, '') AS location_name, m.item_id, m.doc_id, m.unit_cost"
                              " FROM stock_movements m LEFT JOIN locations l ON l.id = m.loc_id" +
                                  ledgerWhere + " ORDER BY m.id DESC",
                              binds);
    // Only invoice lines that have no VENTA movement for their item id are read, so a sale is
    // never counted twice.
    auto lines = queryAll(db,
                          "SELECT i.invoicedate AS fecha, i.tipocomprobante, i.serie, i.correlativo,"
                          " COALESCE(cu.name, '') AS entidad, COALESCE(cu.numdoc, '') AS entidad_doc,"
                          " it.qty AS quantity, it.price, it.subtotal, i.status, COALESCE(l.name, '') AS location_name,"
                          " it.id AS item_id, i.id AS doc_id"
                          " FROM invoice_items it JOIN invoices i ON i.id = it.invoice_id"
                          " LEFT JOIN customers cu ON cu.id = i.cid LEFT JOIN locations l ON l.id = i.loc_id" +
                              linesWhere +
                              " AND NOT EXISTS(SELECT 1 FROM stock_movements m WHERE m.tipo = 'VENTA'"
                              " AND m.item_id = it.id)",
                          binds);
    // Invoice lines are reshaped like ledger rows. Series "F001" with correlativo 57 becomes
    // "F001-00000057", and a canceled invoice is marked ANULADO.
    for (auto& line : lines) {
      movements.push_back(
          {{"fecha", line["fecha"]},
           {"tipo", "VENTA"},
           {"tipo_doc", documentName(textOf(line, "tipocomprobante"))},
           {"comprobante", fmt::format("{}-{:08}", textOf(line, "serie"), line["correlativo"].get<std::int64_t>())},
           {"entidad", line["entidad"]},
           {"entidad_doc", line["entidad_doc"]},
           {"quantity", line["quantity"]},
           {"price", line["price"]},
           {"subtotal", line["subtotal"]},
           {"total", line["subtotal"]},
           {"estado", textOf(line, "status") == "canceled" ? "ANULADO" : ""},
           {"location_name", line["location_name"]},
           {"item_id", line["item_id"]},
           {"doc_id", line["doc_id"]}});
    }
    // A stable sort, newest date text first. Rows with equal text keep their order, so ledger rows
    // stay in descending id order and come before appended invoice lines.
    std::stable_sort(movements.begin(), movements.end(),
                     [](const Json& a, const Json& b) { return textOf(a, "fecha") > textOf(b, "fecha"); });

    Decimal soldQty, soldAmount, boughtQty, boughtAmount;
    Json lastSale = nullptr, lastPurchase = nullptr, lastCost = nullptr;
    // Voided rows stay in the list but are left out of the totals. Because the list is newest
    // first, the first sale and the first purchase met give the last dates.
    for (auto& m : movements) {
      auto quantity = decimalOf(m["quantity"]).abs();
      m["quantity"] = catalog::quantityText(quantity);  // the viewer puts the sign by kind
      if (textOf(m, "estado") == "ANULADO") continue;
      auto tipo = textOf(m, "tipo");
      if (tipo == "VENTA") {
        soldQty += quantity;
        soldAmount += decimalOf(m["total"]);
        if (lastSale.is_null()) lastSale = m["fecha"];
      } else if (tipo == "COMPRA") {
        boughtQty += quantity;
        boughtAmount += decimalOf(m["total"]);
        if (lastPurchase.is_null()) {
          lastPurchase = m["fecha"];
          // Ledger rows always carry unit_cost, so price is used only when a row lacks that
          // column.
          lastCost = m.contains("unit_cost") ? m["unit_cost"] : m["price"];
        }
      }
    }
    // Current stock is the product's qty over the same warehouses as the history: the branch's, or
    // all of them.
    Json summary{{"current_stock", product["qty"]},
                 {"total_sold_qty", catalog::quantityText(soldQty)},
                 {"total_sold_amount", r2(soldAmount).toString(2)},
                 {"total_purchased_qty", catalog::quantityText(boughtQty)},
                 {"total_purchased_amount", r2(boughtAmount).toString(2)},
                 {"last_sale_date", lastSale},
                 {"last_purchase_date", lastPurchase},
                 {"last_purchase_cost", lastCost}};
    return ok(nullptr, "OK")
        .with("status", "success")
        .with("product", std::move(product))
        .with("summary", std::move(summary))
        .with("movements", std::move(movements));
  });
}

// ---------------------------------------------------------------------------------------------
// Categories

Reply listCategories(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  // The count covers only active products, which matches what deleteCategory checks.
  return ok(call.storage.read([&](SQLite::Database& db) {
    return selectAll(db,
                     "SELECT c.id, c.title, c.extra,"
                     " (SELECT COUNT(*) FROM products p WHERE p.pcat = c.id AND p.active = 1) AS products"
                     " FROM categories c WHERE c.idempresa = ? ORDER BY c.id",
                     call.user().companyId);
  }));
}

// POST /categories (no `id`) and PUT /categories (`id`): `title` (required, unique in the
// company whatever its accents or case) and `extra`.
Reply saveCategory(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  // POST creates and anything else updates, so only a non-POST call needs an id.
  bool creating = call.method == "POST";
  auto id = call.integer("id");
  if (!creating && !id) return fail(422, "Indica la categoría");
  auto title = sentText(call, "title").value_or("");
  if (title.empty()) return fail(422, "El título de la categoría es obligatorio");
  if (auto refused = company::refuseLonger(title, 100, "El título")) return *refused;
  auto extra = sentText(call, "extra").value_or("");
  if (auto refused = company::refuseLonger(extra, 255, "La descripción")) return *refused;
  auto companyId = call.user().companyId;
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    if (!creating && selectOne(db, "SELECT 1 FROM categories WHERE id = ? AND idempresa = ?", *id, companyId).is_null())
      return fail(404, kCategoryNotFound);
    // The folding is done in C++ over every other category of the company, so titles that differ
    // only in accents or case collide. On create, id 0 excludes none of them.
    auto folded = catalog::foldForSearch(title);
    for (const auto& other :
         selectAll(db, "SELECT id, title FROM categories WHERE idempresa = ? AND id <> ?", companyId, id.value_or(0)))
      if (catalog::foldForSearch(textOf(other, "title")) == folded)
        return fail(409, "Ya existe una categoría con ese título");
    std::int64_t saved = id.value_or(0);
    if (creating) {
      exec(db, "INSERT INTO categories(idempresa, title, extra) VALUES(?, ?, ?)", companyId, title, extra);
      saved = db.getLastInsertRowid();
    } else {
      // Safe to update by id alone, because the category was confirmed as the company's at the
      // start of the transaction.
      exec(db, "UPDATE categories SET title = ?, extra = ? WHERE id = ?", title, extra, saved);
    }
    auto row = selectOne(db, "SELECT id, title, extra FROM categories WHERE id = ?", saved);
    return ok(std::move(row), creating ? "Categoría creada" : "Categoría actualizada");
  });
}

// DELETE /categories?id=: refused while live products belong to it.
Reply deleteCategory(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto id = call.integer("id");
  if (!id) return fail(422, "Indica la categoría");
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    if (selectOne(db, "SELECT 1 FROM categories WHERE id = ? AND idempresa = ?", *id, call.user().companyId).is_null())
      return fail(404, kCategoryNotFound);
    // Retired products do not block deletion, since only active ones are counted.
    auto used = selectOne(db, "SELECT COUNT(*) AS n FROM products WHERE pcat = ? AND active = 1", *id);
    if (used["n"].get<std::int64_t>() > 0)
      return fail(409, fmt::format("La categoría tiene {} producto(s): muévelos a otra categoría antes de eliminarla",
                                   used["n"].get<std::int64_t>()));
    exec(db, "DELETE FROM categories WHERE id = ?", *id);
    return ok(nullptr, "Categoría eliminada");
  });
}

// ---------------------------------------------------------------------------------------------
// Lookups

Reply listUnits(Call& call) {
  // Units and existence types are shared lists. These lookups need no company check.
  return ok(call.storage.read(
      [](SQLite::Database& db) { return selectAll(db, "SELECT id, code, name FROM units ORDER BY id"); }));
}

Reply listStockTypes(Call& call) {
  return ok(call.storage.read([](SQLite::Database& db) {
    return selectAll(db, "SELECT idtipoexistencia, tipoexistencia FROM stock_types ORDER BY idtipoexistencia");
  }));
}

// GET /warehouses?loc=: the branch's warehouses, the main one first.
Reply listWarehouses(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto branch = company::branchOf(call, db);
    if (!branch) return branch.error();
    return ok(selectAll(db, "SELECT id, title, loc_id FROM warehouses WHERE idempresa = ? AND loc_id = ? ORDER BY id",
                        call.user().companyId, *branch));
  });
}

Reply sunatClass(Call& call) {
  // The code is looked up as text in a shared table: an empty one is a 422 and an unknown one a
  // 404.
  auto id = sentText(call, "id").value_or("");
  if (id.empty()) return fail(422, "Indica el código");
  auto row = call.storage.read(
      [&](SQLite::Database& db) { return selectOne(db, "SELECT * FROM sunat_product_classes WHERE idclase = ?", id); });
  if (row.is_null()) return fail(404, "Clase SUNAT no encontrada");
  return ok(std::move(row));
}

// GET /tipocambio: `currency` (USD), `date` (today in Lima); the published rate of that day or
// the latest before it.
Reply exchangeRate(Call& call) {
  // A currency the normaliser does not recognise becomes USD.
  auto currency = std::string(currencyCode(normalizeCurrency(call.text("currency", "USD"), Currency::USD)));
  auto date = sentText(call, "date").value_or("");
  if (!date.empty() && !isDate(date)) return fail(422, "La fecha debe tener el formato AAAA-MM-DD");
  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto day = date.empty() ? formatDate(todayInLima()) : date;
    // PEN needs no table and always answers 1.000 for both buying and selling.
    if (currency == "PEN") return ok({{"fecha", day}, {"moneda", "PEN"}, {"compra", "1.000"}, {"venta", "1.000"}});
    // Picks the newest rate on or before the day. Days without a published rate fall back to the
    // last earlier one, and 404 comes only when none is that old.
    auto row = selectOne(db,
                         "SELECT fecha, currency AS moneda, compra, venta FROM exchange_rates"
                         " WHERE currency = ? AND fecha <= ? ORDER BY fecha DESC LIMIT 1",
                         currency, day);
    if (row.is_null()) return fail(404, "Tipo de cambio no disponible");
    return ok(std::move(row));
  });
}

}  // namespace

Reply productImage(const SandboxOptions& options, std::string_view name) {
  std::string file(name);
  // The name is checked before any filesystem access. The content type comes from the file name's
  // extension.
  if (!isImageName(file)) return fail(404, "Archivo no encontrado");
  auto type = company::imageTypeOf(file);
  std::ifstream in(imageFolder(options) / file, std::ios::binary);
  if (!in || !type) return fail(404, "Archivo no encontrado");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // nosniff keeps clients on the declared type. The one-day cache suits files whose random names
  // never take new content.
  return raw(200, bytes.str(), std::string(*type))
      .header("X-Content-Type-Options", "nosniff")
      .header("Cache-Control", "public, max-age=86400");
}

void registerCatalogOperations(Registry& registry) {
  // Lists are read by every screen that sells or buys; writes need the inventory module, its
  // catalog screen, or (for the quick product form) purchases or production.
  auto catalogKeys = {2, 25};
  registry.get("/products", Access::signedIn(), listProducts);
  // Creating and editing accept the wider permission set, while delete and stock adjustment take
  // only catalogKeys.
  registry.post("/inventory", Access::permission({2, 25, 12, 22, 14, 31}), createProduct);
  registry.put("/inventory", Access::permission({2, 25, 12, 22, 14, 31}), updateProduct);
  registry.del("/inventory", Access::permission(catalogKeys), deleteProduct);
  registry.post("/stock_adjustment", Access::permission(catalogKeys), adjustStock);
  registry.get("/product_movements", Access::permission({2, 25, 29}), productMovements);
  // Open without sign-in. Only names matching isImageName are served.
  registry.get("/userfiles/product/:name", Access::open(), serveImage);

  registry.get("/categories", Access::signedIn(), listCategories);
  // A second path for the same category list.
  registry.get("/categorias", Access::signedIn(), listCategories);
  registry.post("/categories", Access::permission({2, 28}), saveCategory);
  registry.put("/categories", Access::permission({2, 28}), saveCategory);
  registry.del("/categories", Access::permission({2, 28}), deleteCategory);

  registry.get("/units", Access::signedIn(), listUnits);
  registry.get("/tipo_existencia", Access::signedIn(), listStockTypes);
  registry.get("/warehouses", Access::signedIn(), listWarehouses);
  registry.get("/sunat_clase", Access::signedIn(), sunatClass);
  registry.get("/tipocambio", Access::signedIn(), exchangeRate);
}

}  // namespace qm::sandbox
