/*
 * Serves the catalog screen at "/inventario". It reads the list state from the request and loads
 * one page of products, from the service or, offline, from the local store. It then builds the
 * view models for the whole screen, the panel fragment or the list fragment. loadPage can move the
 * state's page back to the last page, and the pager, the audit address and the pushed history are
 * all built from that corrected state afterwards. The file also serves the stock audit of the same
 * page, product deletion (which triggers kCatalogChanged) and product pictures fetched through the
 * engine.
 */
#include "client/catalog/list/catalog_page.hpp"

#include "client/catalog/catalog_ops.hpp"
#include "client/catalog/catalog_views.hpp"
#include "client/core/log.hpp"
#include "client/core/service/service_root.hpp"
#include "client/core/shell/shell.hpp"
#include "client/core/store/local_store.hpp"
#include "client/core/store/product_search.hpp"
#include "client/core/view_helpers.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

constexpr const char* kScreen = "catalog/list/catalog";
constexpr const char* kPanel = "catalog/list/catalog_panel";
constexpr const char* kList = "catalog/list/catalog_list";
constexpr const char* kAudit = "catalog/list/catalog_audit";
// The guard passed to the audit and delete endpoints; the picture endpoint passes an empty guard
// instead.
constexpr const char* kGuard = "/inventario";

// What the product list shows. It lasts as long as the address that carries it.
struct ListState {
  std::string q;
  std::string kind;       // "", "P" or "S"
  std::string warehouse;  // "" all
  // Set through catalogPageSize in readState, so only what that helper returns for the requested
  // size is kept.
  int size = 20;
  int page = 1;
  bool stockZero = false;  // "FILTRAR STOCK 0"
};

std::string kindOf(std::string_view text) {
  return text == "P" || text == "S" ? std::string(text) : std::string();
}

// The filter buttons carry their own fields ("cambio_..."): any of them returns to page 1.
ListState readState(const Ctx& ctx) {
  ListState st;
  st.q = trimmed(param(ctx, "q"));
  st.kind = kindOf(param(ctx, "tipo"));
  // The warehouse id goes through digitsOnly with a limit of 12 before it can become the service's
  // warehouse filter.
  st.warehouse = digitsOnly(param(ctx, "almacen"), 12);
  st.size = catalogPageSize(intParam(ctx, "size", 20));
  st.stockZero = param(ctx, "cero") == "1";
  // A page of zero or below becomes 1; loadPage applies the upper bound once the total is known.
  st.page = std::max(1, intParam(ctx, "page", 1));
  // A kind button's own field replaces the kind carried in `tipo`, and the list restarts at page
  // 1.
  if (auto kind = param(ctx, "cambio_tipo"); !kind.empty()) {
    st.kind = kindOf(kind);
    st.page = 1;
  }
  // The stock-zero button flips the flag it came with rather than setting it: a request with
  // cero=1 and the button field gives false.
  if (!param(ctx, "cambio_cero").empty()) {
    st.stockZero = !st.stockZero;
    st.page = 1;
  }
  return st;
}

// Rebuilds the filter part of an address from the state and leaves out the page, so pageUrl or the
// audit address can add it. The stock-zero flag is always written, as "1" or "0".
std::string stateUrl(std::string base, const ListState& st) {
  auto url = withQuery(base, "q", st.q);
  url = withQuery(url, "tipo", st.kind);
  url = withQuery(url, "almacen", st.warehouse);
  url = withQuery(url, "size", std::to_string(st.size));
  return withQuery(url, "cero", st.stockZero ? "1" : "0");
}

// The list address with the same filters at `page`; every pager link, the reload link and the
// pushed history use it.
std::string pageUrl(const ListState& st, int page) {
  return withQuery(stateUrl("/inventario", st), "page", std::to_string(page));
}

// One loaded page: the raw rows, the total across all pages, the stock value per currency (filled
// only from the service) and whether the page came from the local store.
struct LoadedPage {
  json rows = json::array();
  long long total = 0;
  std::vector<std::pair<std::string, Decimal>> values;
  bool offline = false;
};

// The page of products: from the service, or offline in the desktop from the local store.
LoadedPage loadPage(Ctx& ctx, const session::SessionContext& s, ListState& st) {
  LoadedPage out;
  if (auto* local = offlineStore(ctx, s)) {
    out.offline = true;
    // The offset skips the earlier pages: page 3 with size 20 starts at row 40.
    auto found = store::searchProducts(*local, st.q, st.size, (st.page - 1) * st.size);
    // An empty page while other rows exist means the page is past the end. st.page is moved to the
    // last page and the search runs again. st is taken by reference, so the caller's pager and
    // addresses use the corrected page.
    if (found && found->rows.empty() && found->total > 0 && st.page > 1) {
      st.page = pageWindow(found->total, st.size, st.page).pages;
      found = store::searchProducts(*local, st.q, st.size, (st.page - 1) * st.size);
    }
    // A failed local search logs a warning, shows an error notice and returns the empty page,
    // still marked offline.
    if (!found) {
      log::warn("catálogo: búsqueda local fallida: {}", found.error());
      ctx.notice(Notice::error("Error al cargar inventario"));
      return out;
    }
    // Rows that are not an array count as none. Values are never filled offline.
    out.rows = found->rows.is_array() ? found->rows : json::array();
    out.total = found->total;
    return out;
  }
  auto client = ctx.service();
  // Only the service call gets the warehouse and kind filters; the local search above uses the
  // text alone.
  ProductQuery query{s.loc, st.q, st.size, (st.page - 1) * st.size, st.warehouse, st.kind, ""};
  auto got = getProducts(client, query, quiet());
  // A page past the end (rows deleted meanwhile): the last one.
  if (got && got->rows.empty() && got->total > 0 && st.page > 1) {
    st.page = pageWindow(got->total, st.size, st.page).pages;
    query.offset = (st.page - 1) * st.size;
    got = getProducts(client, query, quiet());
  }
  // On failure noticeFailure reports the error and an empty page comes back with total 0.
  if (!got) {
    noticeFailure(ctx, got.error(), "Error al cargar inventario");
    return out;
  }
  out.rows = std::move(got->rows);
  out.total = got->total;
  // Values per currency are read from the whole service answer in the session's currency, not
  // summed from the rows.
  out.values = valueByCurrency(got->answer, s.moneda);
  return out;
}

// A product row: its badges and figures, and what its action buttons send (the editor opens
// with the listed product, the adjustment with its stock).
json rowModel(const json& row) {
  auto pid = textOf(row, "pid");
  // Any `tipo` other than "S" counts as a good.
  auto kind = textOf(row, "tipo") == "S" ? std::string("S") : std::string("P");
  bool service = kind == "S";
  auto qty = decimalOrZero(row, "qty");
  auto badge = stockBadge(kind, qty);
  auto unit = trimmed(textOf(row, "unit_code"));
  // The unit falls back from `unit_code` to `unit` when the code is blank.
  if (unit.empty()) unit = trimmed(textOf(row, "unit"));
  auto symbol = currencySymbolOf(textOf(row, "product_currency"));
  // The minimum price comes from `precio_min` when the row has that key, else from `preciomin`. It
  // is shown only when above zero.
  auto minimum = decimalOrZero(row, row.contains("precio_min") ? "precio_min" : "preciomin");
  auto code = trimmed(textOf(row, "product_code"));
  auto brand = trimmed(textOf(row, "marca"));
  auto category = trimmed(textOf(row, "category_name"));
  auto name = textOf(row, "product_name");
  // Services get no stock text. editVals carries the whole listed row as JSON, with invalid UTF-8
  // replaced rather than thrown, so the editor opens with it. adjustVals carries the stock with
  // two decimals.
  return {{"pid", pid},
          {"domId", domId("product", pid)},
          {"isService", service},
          {"name", name},
          {"category", category.empty() ? "Sin categoría" : category},
          {"code", code.empty() ? "---" : code},
          {"brand", brand.empty() ? "Sin marca" : brand},
          {"picture", optional(pictureAddress(trimmed(textOf(row, "image"))))},
          {"badge", badge.label},
          {"tone", badge.tone},
          {"stockText", service ? json(nullptr) : json(trimmed(qty.toString(2) + " " + unit))},
          {"cost", formatMoney(decimalOrZero(row, "fproduct_price"), symbol)},
          {"price", formatMoney(decimalOrZero(row, "product_price"), symbol)},
          {"minimum", minimum > Decimal() ? json(formatMoney(minimum, symbol)) : json(nullptr)},
          {"movementsUrl", "/inventario/movimientos?pid=" + http::urlEncode(pid)},
          {"labelsUrl", "/inventario/etiquetas?pid=" + http::urlEncode(pid)},
          {"editVals", json{{"producto", row.dump(-1, ' ', false, json::error_handler_t::replace)}}.dump()},
          {"adjustVals", json{{"pid", pid}, {"nombre", name}, {"stock", qty.toString(2)}, {"unidad", unit}}.dump()},
          {"deleteVals", json{{"id", pid}}.dump()}};
}

json pagerModel(const ListState& st, long long total) {
  // The prev and next links are clamped to page 1 and the last page, so on page 1 prevUrl points
  // at page 1 itself; hasPrev and hasNext say whether those links apply.
  auto w = pageWindow(total, st.size, st.page);
  json buttons = json::array();
  for (int p = w.first; p <= w.last; ++p)
    buttons.push_back({{"page", p}, {"url", pageUrl(st, p)}, {"current", p == w.page}});
  return {{"hasPrev", w.page > 1},
          {"hasNext", w.page < w.pages},
          {"firstUrl", pageUrl(st, 1)},
          {"prevUrl", pageUrl(st, std::max(1, w.page - 1))},
          {"nextUrl", pageUrl(st, std::min(w.pages, w.page + 1))},
          {"lastUrl", pageUrl(st, w.pages)},
          {"buttons", buttons}};
}

json listModel(Ctx& ctx, const session::SessionContext& s, ListState& st) {
  auto loaded = loadPage(ctx, s, st);
  json rows = json::array();
  // inStock and services count every loaded row, before the stock-zero filter, so these cards
  // describe the loaded page rather than the shown rows.
  int inStock = 0;
  int services = 0;
  for (const auto& row : loaded.rows) {
    if (decimalOrZero(row, "qty") > Decimal()) ++inStock;
    if (textOf(row, "tipo") == "S") ++services;
    // Stock zero only filters the loaded page. The footer can read "Mostrando 3 de 120" because
    // total still counts every product matching the search.
    if (st.stockZero && !outOfStock(row)) continue;
    rows.push_back(rowModel(row));
  }
  Confirm del{"¿Estás seguro de eliminar este producto?", "Eliminar producto", "Eliminar", "Cancelar", true};
  // auditUrl carries the same filters and the corrected page, so the audit reads the page shown.
  return {{"rows", rows},
          {"hasRows", !rows.empty()},
          {"empty", rows.empty()},
          {"offline", loaded.offline},
          {"total", std::to_string(loaded.total)},
          {"inStock", std::to_string(inStock) + "+"},
          {"value", valueText(loaded.values, s.moneda, " · ")},
          {"services", std::to_string(services)},
          {"footer", "Mostrando " + std::to_string(rows.size()) + " de " + std::to_string(loaded.total) + " productos"},
          {"pager", pagerModel(st, loaded.total)},
          {"deleteConfirm", toJson(del)},
          {"auditUrl", withQuery(stateUrl("/inventario/auditoria", st), "page", std::to_string(st.page))},
          {"reloadUrl", pageUrl(st, st.page)}};
}

// The warehouse filter's options, the chosen one selected.
json filterWarehouses(const json& warehouses, const std::string& chosen) {
  json out = json::array();
  for (const auto& w : warehouses) {
    auto id = textOf(w, "id");
    // Warehouses without an id are left out of the filter.
    if (id.empty()) continue;
    out.push_back({{"id", id}, {"title", textOf(w, "title")}, {"selected", id == chosen}});
  }
  return out;
}

// The branch's warehouses (offline the local copy); a failure leaves the filter with "all" only.
json warehousesOf(Ctx& ctx, const session::SessionContext& s) {
  if (offlineStore(ctx, s)) return loadLookups(ctx, s, s.loc).warehouses;
  auto client = ctx.service();
  auto got = getWarehouses(client, s.loc, quiet());
  // A failure is only logged; no notice is shown.
  if (!got) log::warn("catálogo: no se pudo cargar los almacenes: {}", got.error().message);
  return got ? *got : json::array();
}

json panelModel(Ctx& ctx, const session::SessionContext& s, ListState& st, const json& warehouses) {
  json model = listModel(ctx, s, st);
  json kinds = json::array();
  for (const auto& [value, label, id] :
       {std::tuple{"todos", "Todos", "catalog-kind-all"}, std::tuple{"P", "Productos", "catalog-kind-goods"},
        std::tuple{"S", "Servicios", "catalog-kind-services"}}) {
    bool active = st.kind == (std::string_view(value) == "todos" ? "" : value);
    kinds.push_back({{"value", value}, {"label", label}, {"id", id}, {"active", active}});
  }
  json sizes = json::array();
  for (int size : kCatalogPageSizes)
    sizes.push_back({{"size", size}, {"label", std::to_string(size) + " por pág."}, {"selected", size == st.size}});
  model["q"] = st.q;
  model["kind"] = st.kind;
  model["kinds"] = kinds;
  model["warehouses"] = filterWarehouses(warehouses, st.warehouse);
  model["allWarehouses"] = st.warehouse.empty();
  model["sizes"] = sizes;
  model["stockZero"] = st.stockZero;
  model["stockZeroValue"] = st.stockZero ? "1" : "0";
  model["stockZeroLabel"] = st.stockZero ? "MOSTRANDO STOCK 0" : "FILTRAR STOCK 0";
  return model;
}

http::Response catalogScreen(Ctx& ctx) {
  auto s = sessionOf(ctx);
  auto target = ctx.req.header("HX-Target").value_or("");
  auto st = readState(ctx);
  // Only an htmx fragment request aimed at "catalog-list" or "catalog-panel" gets a fragment. Any
  // other target, or a normal load, renders the whole screen in the shell.
  if (ctx.req.wantsFragment() && (target == "catalog-list" || target == "catalog-panel")) {
    // The list fragment skips the warehouse lookup; only the panel fragment needs the warehouse
    // options.
    auto res = target == "catalog-list" ? ctx.fragment(kList, listModel(ctx, s, st))
                                        : ctx.fragment(kPanel, panelModel(ctx, s, st, warehousesOf(ctx, s)));
    // A filter button's own field toggles: the address kept in the history says the result.
    if (!param(ctx, "cambio_tipo").empty() || !param(ctx, "cambio_cero").empty())
      res.setHeader("HX-Push-Url", pageUrl(st, st.page));
    return res;
  }

  // On the profitability tab no product page is loaded; the model holds only the tab flags and the
  // lookup checks.
  bool profit = param(ctx, "tab") == "rentabilidad";
  auto lookups = loadLookups(ctx, s, s.loc);
  json model = profit ? json::object() : panelModel(ctx, s, st, lookups.warehouses);
  model["isStock"] = !profit;
  model["isProfit"] = profit;
  // These flags come from the lookups of the session's branch, whichever tab is open.
  model["missingCategories"] = lookups.categories.empty();
  model["missingWarehouses"] = lookups.warehouses.empty();
  return shell::page(ctx, kScreen, model);
}

// The audit of the loaded page: the question for the assistant and the panel.
http::Response auditPanelOf(Ctx& ctx, const session::SessionContext& s) {
  auto st = readState(ctx);
  // This uses the same state and load as the list, so a page past the end is corrected here too.
  auto loaded = loadPage(ctx, s, st);
  auto audit = auditStock(loaded.rows);
  std::vector<std::string> values;
  for (const auto& [code, amount] : loaded.values) values.push_back(formatMoney(amount, currencySymbolOf(code)));
  // With no values per currency (offline, or none returned), the prompt still gets one value text
  // in the session's currency.
  if (values.empty()) values.push_back(valueText({}, s.moneda, ""));
  auto prompt = auditPrompt(loaded.total, audit, values);
  auto panel = auditPanel(audit);
  return ctx.fragment(kAudit, {{"prompt", prompt},
                               {"alerts", panel.alerts},
                               {"recommendations", panel.recommendations},
                               {"questions", panel.questions}});
}

http::Response removeProduct(Ctx& ctx, const session::SessionContext&) {
  // The id keeps only its digits, with a limit of 18. An empty result fails before the service is
  // called.
  auto id = digitsOnly(param(ctx, "id"), 18);
  if (id.empty()) return ctx.failure("Error al eliminar");
  auto client = ctx.service();
  auto removed = deleteProduct(client, id, quiet());
  if (!removed) {
    noticeFailure(ctx, removed.error(), "Error al eliminar");
    // On failure the notice is the whole reply and nothing is triggered.
    return nothing();
  }
  ctx.notice(Notice::success("Producto eliminado"));
  auto res = nothing();
  // kCatalogChanged is triggered only after a successful delete.
  res.trigger(kCatalogChanged);
  return res;
}

// The picture through the engine: the page only shows images of its own origin.
http::Response productPicture(Ctx& ctx, const session::SessionContext&) {
  auto name = param(ctx, "name");
  // The name must pass hasProductImage and may not hold slashes, backslashes or "..", so only a
  // single name is appended to the image address. Every refusal here is an empty 404.
  if (!service::hasProductImage(name) || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos)
    return http::Response::text("", 404);
  service::WireRequest wire;
  wire.url = service::productImageUrl(ctx.service().apiRoot()) + http::urlEncode(name);
  // The image fetch gives up after 10 seconds.
  wire.timeoutMs = 10000;
  auto got = service::perform(wire);
  // A failed fetch or any status other than 200 becomes an empty 404, so the page never sees the
  // service's error.
  if (!got || got->status != 200) return http::Response::text("", 404);
  auto type = got->headers.count("Content-Type") ? got->headers.at("Content-Type") : std::string();
  // Only a Content-Type starting with "image/" is passed on; anything else is refused as not
  // found.
  if (!type.starts_with("image/")) return http::Response::text("", 404);
  http::Response res;
  res.body = std::move(got->body);
  res.setHeader("Content-Type", type);
  res.setHeader("X-Content-Type-Options", "nosniff");
  // The browser may keep the picture privately for 300 seconds.
  res.setHeader("Cache-Control", "private, max-age=300");
  return res;
}

}  // namespace

// The screen goes through the shell. The audit and the delete use the catalog guard.
void registerCatalogPage(Engine& engine) {
  shell::addScreen(engine, "/inventario", catalogScreen);
  endpoint(engine, "GET", "/inventario/auditoria", kGuard, auditPanelOf);
  endpoint(engine, "POST", "/inventario/eliminar", kGuard, removeProduct);
  // Pictures are shown wherever products are (sales, purchases): any signed-in user.
  endpoint(engine, "GET", "/inventario/imagen", "", productPicture);
}

}  // namespace qm::catalog
