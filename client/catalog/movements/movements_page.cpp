/*
 * Registers the product movements viewer: the dialog, its body and table fragments, a product
 * search, an Excel export and a printable report. Each handler reads a ViewerState from the
 * request. load fetches the movements for the product, branch and dates, and keeps the answer in
 * the per-window store under kLoaded with a key of company, branch, product and dates. The dialog
 * and data endpoints always load fresh, which renews that entry. The table, export and print
 * handlers reuse it while the key matches, and otherwise load again.
 */
#include "client/catalog/movements/movements_page.hpp"

#include <fmt/format.h>

#include "client/catalog/catalog_views.hpp"
#include "client/catalog/movements/movements_ops.hpp"
#include "client/catalog/movements/movements_view.hpp"
#include "client/catalog/movements/movements_xlsx.hpp"
#include "client/shared/currency.hpp"
#include "client/shared/dates.hpp"
#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

constexpr const char* kGuard = "/inventario";
constexpr const char* kDialog = "catalog/movements/movements_dialog";
constexpr const char* kBody = "catalog/movements/movements_body";
constexpr const char* kTable = "catalog/movements/movements_table";
constexpr const char* kHits = "catalog/movements/movements_hits";
constexpr const char* kPrint = "catalog/movements/movements_print";
constexpr const char* kPrintCss = "catalog/movements/movements_print_css";
// Per-window store: the last answer loaded, so the filters work on it without asking again.
constexpr const char* kLoaded = "catalog.movements";

constexpr const char* kNothingToExport = "No hay movimientos para exportar";
constexpr const char* kNothingToPrint = "No hay datos para imprimir";
constexpr const char* kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// What the viewer shows: the product and dates (a change loads again) and the filters applied
// to what was loaded.
struct ViewerState {
  MovementsQuery query;
  KindFilter filter = KindFilter::All;
  std::string text;
};

// Checks the shape only: "2025-13-45" passes and "2025-1-05" fails.
bool isIsoDate(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (d[i] < '0' || d[i] > '9') return false;
  return true;
}

// A date that fails the shape check is dropped, so no date is sent. The branch always comes from
// the session, never from the request.
ViewerState stateOf(const Ctx& ctx, const session::SessionContext& s) {
  ViewerState st;
  st.query.pid = trimmed(param(ctx, "pid"));
  st.query.loc = s.loc;
  if (auto d = trimmed(param(ctx, "sdate")); isIsoDate(d)) st.query.sdate = d;
  if (auto d = trimmed(param(ctx, "edate")); isIsoDate(d)) st.query.edate = d;
  st.filter = kindFilterOf(param(ctx, "tipo"));
  // The text filter is kept as typed, without trimming.
  st.text = param(ctx, "q");
  return st;
}

std::string loadedKey(const session::SessionContext& s, const MovementsQuery& q) {
  // With company 7, branch "1", pid "55" and no dates the key is "7|1|55||". Any change gives a
  // new key, so reuse misses and loads again.
  return fmt::format("{}|{}|{}|{}|{}", s.idempresa, q.loc, q.pid, q.sdate, q.edate);
}

// The product's movements: from the service, or (`reuse`, for the filters, the export and the
// print check) what this window loaded last for the same product, branch and dates.
std::expected<ProductMovements, std::string> load(Ctx& ctx, const session::SessionContext& s, const MovementsQuery& q,
                                                  bool reuse) {
  auto key = loadedKey(s, q);
  if (reuse) {
    if (auto kept = ctx.windowGet(kLoaded)) {
      // The parse does not throw: a damaged entry becomes a discarded value and falls through to a
      // fresh load.
      auto loaded = json::parse(*kept, nullptr, false);
      if (loaded.is_object() && loaded.value("key", "") == key && loaded.contains("body"))
        return readProductMovements(loaded["body"]);
    }
  }
  auto client = ctx.service();
  auto body = getProductMovements(client, q);
  // A failed load leaves the stored entry as it was.
  if (!body) return std::unexpected(body.error());
  auto data = readProductMovements(*body);
  json kept = json::object();
  kept["key"] = key;
  kept["body"] = std::move(*body);
  // Only a successful answer is kept, and it overwrites this window's previous one.
  ctx.windowSet(kLoaded, kept.dump());
  return data;
}

// Movement prices and totals, and the sold and bought amounts, always use "S/". The product's
// price and cost use symbolOf instead.
std::string money(Decimal amount) {
  return formatMoney(amount, "S/");
}

std::string symbolOf(const MovementProduct& p) {
  return std::string(currencySymbol(normalizeCurrency(p.currency)));
}

std::string orDash(std::string_view text) {
  // Blank or whitespace-only text becomes an em dash; any other text is returned untrimmed.
  return trimmed(text).empty() ? "—" : std::string(text);
}

std::string kindClass(MovementKind kind) {
  // Other leaves the switch for the fallback return below it, as does any value outside the listed
  // cases.
  switch (kind) {
    case MovementKind::Sale:
      return "sale";
    case MovementKind::Purchase:
      return "purchase";
    case MovementKind::Return:
      return "return";
    case MovementKind::Other:
      break;
  }
  return "other";
}

std::string kindTone(MovementKind kind) {
  switch (kind) {
    case MovementKind::Sale:
      return "info";
    case MovementKind::Purchase:
      return "success";
    case MovementKind::Return:
      return "warning";
    case MovementKind::Other:
      break;
  }
  return "muted";
}

std::string stockTone(StockTone tone) {
  switch (tone) {
    case StockTone::Out:
      return "danger";
    case StockTone::Low:
      return "warning";
    case StockTone::Ok:
      break;
  }
  return "success";
}

// Now, as the report's date reads it ("15/01/2025 11:05", in Lima).
std::string reportDate() {
  auto now = nowInLima();
  return fmt::format("{} {:02}:{:02}", dayMonthYear(now.date), now.hour, now.minute);
}

json rowsOf(const std::vector<Movement>& shown, const MovementProduct& p) {
  json rows = json::array();
  auto unit = unitLabel(p);
  for (const auto& m : shown) {
    // A movement with a blank estado gets the "success" tone, any other the "muted" tone.
    bool stateless = trimmed(m.estado).empty();
    rows.push_back({{"fecha", displayDateTime(m.fecha)},
                    {"kind", kindLabel(m)},
                    {"kindClass", kindClass(m.kind)},
                    {"tone", kindTone(m.kind)},
                    {"comprobante", orDash(m.comprobante)},
                    {"docType", documentTypeText(m)},
                    {"entity", entityText(m)},
                    {"entityDoc", optional(trimmed(m.entidadDoc))},
                    {"quantity", signedQuantity(m) + " " + unit},
                    {"price", money(m.price)},
                    {"total", money(m.total)},
                    {"state", stateText(m)},
                    {"stateTone", stateless ? "success" : "muted"}});
  }
  return rows;
}

json tableModel(const ProductMovements& d, const ViewerState& st) {
  // The counts cover all loaded movements, so each button shows its full count whatever text is
  // typed.
  auto counts = countKinds(d.movements);
  auto shown = shownMovements(d.movements, st.filter, st.text);
  struct Button {
    KindFilter filter;
    const char* label;
    std::size_t count;
    const char* id;
  } buttons[] = {{KindFilter::All, "Todos (", counts.all, "todos"},
                 {KindFilter::Sales, "🔵 Solo Ventas (", counts.sales, "ventas"},
                 {KindFilter::Purchases, "🟢 Solo Compras (", counts.purchases, "compras"},
                 {KindFilter::Returns, "🟠 Devoluciones (", counts.returns, "devoluciones"}};
  json filters = json::array();
  for (const auto& b : buttons)
    filters.push_back({{"value", kindFilterValue(b.filter)},
                       {"label", fmt::format("{}{})", b.label, b.count)},
                       {"active", b.filter == st.filter},
                       {"domId", domId("movements-kind", b.id)}});
  json empty = nullptr;
  // Two texts: one for a product with no movements at all, one for a filter that hides every
  // movement.
  if (shown.empty())
    empty = d.movements.empty() ? "Este producto no tiene movimientos registrados"
                                : "Ningún movimiento coincide con el filtro";
  return {{"tipo", kindFilterValue(st.filter)},
          {"filters", filters},
          {"rows", rowsOf(shown, d.product)},
          {"empty", empty},
          {"footer", footerText(shown.size(), counts.all, st.filter)}};
}

// The figures the header, the cards and the printed report share.
json figures(const ProductMovements& d) {
  const auto& p = d.product;
  const auto& s = d.summary;
  auto symbol = symbolOf(p);
  auto unit = unitLabel(p);
  auto stock = stockLabel(s.currentStock, p);
  // The reference cost is the last purchase cost when the summary has one, else the product's own
  // cost.
  auto cost = formatMoney(s.lastPurchaseCost.value_or(p.cost), symbol);
  return {{"name", p.name},
          {"code", orDash(p.code)},
          {"barcode", orDash(p.barcode)},
          {"category", trimmed(p.category).empty() ? "Sin categoría" : p.category},
          {"stock", stock.text},
          {"stockText", stock.text},
          {"stockTone", stockTone(stock.tone)},
          {"price", formatMoney(p.price, symbol)},
          {"costRef", cost},
          {"soldQty", quantityText(s.soldQty) + " " + unit},
          {"soldAmount", money(s.soldAmount)},
          {"boughtQty", quantityText(s.purchasedQty) + " " + unit},
          {"boughtAmount", money(s.purchasedAmount)},
          {"lastSale", s.lastSaleDate.empty() ? "Sin ventas" : displayDate(s.lastSaleDate)},
          {"lastPurchase", s.lastPurchaseDate.empty() ? "Sin compras" : displayDate(s.lastPurchaseDate)},
          {"lastCost", s.lastPurchaseDate.empty() ? json(nullptr) : json("Costo: " + cost)}};
}

json productModel(const ProductMovements& d, const ViewerState& st) {
  // The table model and the figures together, plus the product, dates and text echoed back so the
  // form keeps them.
  json m = tableModel(d, st);
  m.update(figures(d));
  m["pid"] = st.query.pid;
  m["sdate"] = st.query.sdate;
  m["edate"] = st.query.edate;
  m["q"] = st.text;
  return m;
}

std::string viewerQuery(const ViewerState& st) {
  // Every field is written, even when empty, so the print window rebuilds the same state through
  // stateOf.
  return "pid=" + http::urlEncode(st.query.pid) + "&sdate=" + http::urlEncode(st.query.sdate) +
         "&edate=" + http::urlEncode(st.query.edate) + "&tipo=" + http::urlEncode(kindFilterValue(st.filter)) +
         "&q=" + http::urlEncode(st.text);
}

http::Response refuse(Ctx& ctx, const std::string& message) {
  // The error notice is tagged "api-error" and the response carries nothing else.
  ctx.notice(Notice::error(message, "api-error"));
  return nothing();
}

}  // namespace

std::string movementsUrl(std::string_view pid) {
  // Without a pid the bare address opens the dialog with no product chosen.
  return pid.empty() ? "/inventario/movimientos" : "/inventario/movimientos?pid=" + http::urlEncode(pid);
}

void registerMovementsViewer(Engine& engine) {
  endpoint(engine, "GET", "/inventario/movimientos", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    // A dialog: opened by the catalog into "#qm-modal", never as a page of its own.
    if (!ctx.req.isHtmx()) return ctx.redirect("/inventario");
    auto st = stateOf(ctx, s);
    json product = nullptr;
    if (!st.query.pid.empty()) {
      // Opening always loads fresh, which renews the window's kept answer.
      auto data = load(ctx, s, st.query, false);
      if (data)
        product = productModel(*data, st);
      else
        ctx.notice(Notice::error(data.error(), "api-error"));
    }
    return ctx.fragment(kDialog, {{"product", product}});
  });

  // The product and its dates: a pick from the search, "Desde:", "Hasta:" and "Limpiar".
  endpoint(engine, "GET", "/inventario/movimientos/datos", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto st = stateOf(ctx, s);
    // With no product the body is emptied. The search hits are cleared either way.
    if (st.query.pid.empty()) return ctx.fragment(kBody, {{"product", nullptr}, {"clearHits", true}});
    auto data = load(ctx, s, st.query, false);
    if (!data) return refuse(ctx, data.error());
    return ctx.fragment(kBody, {{"product", productModel(*data, st)}, {"clearHits", true}});
  });

  // The type and text filters over what was loaded.
  endpoint(engine, "GET", "/inventario/movimientos/tabla", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto st = stateOf(ctx, s);
    // Without a product the filters have nothing to act on and return nothing.
    if (st.query.pid.empty()) return nothing();
    auto data = load(ctx, s, st.query, true);
    if (!data) return refuse(ctx, data.error());
    return ctx.fragment(kTable, tableModel(*data, st));
  });

  endpoint(engine, "GET", "/inventario/movimientos/buscar", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto text = trimmed(param(ctx, "texto"));
    json none{{"hasHits", false}, {"noHits", false}};
    // Fewer than two characters (counted by charCount) shows neither hits nor the no-hits message.
    if (charCount(text) < 2) return ctx.fragment(kHits, none);
    auto client = ctx.service();
    auto found = searchProducts(client, text, s.loc);
    if (!found) return ctx.fragment(kHits, none);  // the service client told the failure
    json hits = json::array();
    for (const auto& h : *found) {
      auto symbol = std::string(currencySymbol(normalizeCurrency(h.currency)));
      hits.push_back({{"domId", domId("movements-hit", h.pid)},
                      // The picked product with the dates and filters already chosen.
                      {"vals", json{{"pid", h.pid}}.dump()},
                      {"name", h.name},
                      {"code", orDash(h.code)},
                      {"barcode", orDash(h.barcode)},
                      {"stock", quantityText(h.stock)},
                      {"price", formatMoney(h.price, symbol)}});
    }
    return ctx.fragment(kHits, {{"hasHits", !hits.empty()}, {"noHits", hits.empty()}, {"hits", hits}});
  });

  // "Excel": the shown movements as a workbook, fetched by the page (app.js data-download).
  endpoint(engine, "GET", "/inventario/movimientos/excel", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto st = stateOf(ctx, s);
    if (st.query.pid.empty()) return refuse(ctx, kNothingToExport);
    auto data = load(ctx, s, st.query, true);
    if (!data) return refuse(ctx, data.error());
    // The export holds only the movements shown with the current type and text filters.
    MovementsSheet sheet{data->product, data->summary, shownMovements(data->movements, st.filter, st.text),
                         reportDate()};
    if (sheet.movements.empty()) return refuse(ctx, kNothingToExport);
    auto bytes = movementsWorkbook(sheet);
    // A workbook error is shown as a notice and no file is sent.
    if (!bytes) return refuse(ctx, bytes.error());
    http::Response res;
    res.body = std::move(*bytes);
    res.setHeader("Content-Type", kXlsxType);
    res.setHeader("Content-Disposition",
                  "attachment; filename=\"" + exportFileName(data->product.name, formatDate(todayInLima())) + "\"");
    res.setHeader("Cache-Control", "no-store");
    // The success notice goes out with the download itself.
    ctx.notice(Notice::success("Excel de movimientos descargado"));
    return res;
  });

  // "Imprimir": with something shown, the page opens the printable report in a window.
  endpoint(engine, "POST", "/inventario/movimientos/imprimir", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto st = stateOf(ctx, s);
    if (st.query.pid.empty()) return refuse(ctx, kNothingToPrint);
    auto data = load(ctx, s, st.query, true);
    if (!data) return refuse(ctx, data.error());
    // These checks repeat the ones the report window makes, so the window is opened only when it
    // will have rows.
    if (shownMovements(data->movements, st.filter, st.text).empty()) return refuse(ctx, kNothingToPrint);
    auto res = nothing();
    openPrintWindow(res, "/inventario/movimientos/imprimir?" + viewerQuery(st), "width=960,height=700");
    return res;
  });

  // The printable report: a page of its own that prints itself once loaded.
  endpoint(engine, "GET", "/inventario/movimientos/imprimir", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto st = stateOf(ctx, s);
    // print stays false until rows exist, so a report that only shows a message never prints.
    json model{{"scriptUrl", ctx.engine.assets().urlFor("/assets/app.js")}, {"date", reportDate()}, {"print", false}};
    if (st.query.pid.empty()) {
      model["message"] = kNothingToPrint;
      return ctx.fragment(kPrint, model);
    }
    auto data = load(ctx, s, st.query, true);
    if (!data) {
      model["message"] = data.error();
      return ctx.fragment(kPrint, model);
    }
    auto shown = shownMovements(data->movements, st.filter, st.text);
    // The figures are added before the empty check, so a report without rows still shows the
    // product header.
    model.update(figures(*data));
    if (shown.empty()) {
      model["message"] = kNothingToPrint;
      return ctx.fragment(kPrint, model);
    }
    model["print"] = true;
    model["rows"] = rowsOf(shown, data->product);
    // The footer sets the shown count against all loaded movements, not the count of the current
    // type.
    model["footer"] = footerText(shown.size(), data->movements.size(), st.filter);
    return ctx.fragment(kPrint, model);
  });

  endpoint(engine, "GET", "/inventario/movimientos/imprimir/estilo", kGuard,
           [](Ctx& ctx, const session::SessionContext&) {
             // The stylesheet is rendered from a template with an empty model; a render failure
             // gives an empty 500.
             auto css = ctx.engine.renderer().render(kPrintCss, json::object());
             if (!css) return http::Response::text("", 500);
             http::Response res;
             res.body = std::move(*css);
             res.setHeader("Content-Type", "text/css; charset=utf-8");
             // no-cache makes the browser check again before reusing the stylesheet.
             res.setHeader("Cache-Control", "no-cache");
             return res;
           });
}

}  // namespace qm::catalog
