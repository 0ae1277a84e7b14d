/*
 * Runs the manual stock adjustment dialog of a catalog row. The GET endpoint and submit both build
 * an AdjustmentForm with postedForm, and formModel renders it. The GET resets the quantity, type
 * and reason to their defaults. submit checks the quantity, then the product id, before any
 * service call, and only then sends stockAdjustment. A failure re-renders the form with the
 * message; success closes the dialog raising kCatalogChanged.
 */
#include "client/catalog/adjustment/stock_adjustment.hpp"

#include "client/catalog/catalog_ops.hpp"
#include "client/catalog/catalog_views.hpp"
#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

constexpr const char* kDialog = "catalog/adjustment/adjustment";
constexpr const char* kForm = "catalog/adjustment/adjustment_form";
constexpr const char* kGuard = "/inventario";

struct AdjustmentForm {
  std::string pid;
  std::string name;
  std::string stock;  // as the list showed it
  std::string unit;
  std::string type = "1";  // "1" entry, "2" exit
  std::string qty;
  std::string reason = "AJUSTE DE INVENTARIO";
};

// pid goes through digitsOnly with a limit of 18. Any type other than "2" stays "1". A reason is
// kept only when it equals one of adjustmentReasons' values; otherwise the default stays.
AdjustmentForm postedForm(const Ctx& ctx) {
  AdjustmentForm f;
  f.pid = digitsOnly(param(ctx, "pid"), 18);
  f.name = param(ctx, "nombre");
  f.stock = trimmed(param(ctx, "stock"));
  f.unit = trimmed(param(ctx, "unidad"));
  if (auto type = param(ctx, "type"); type == "2") f.type = "2";
  f.qty = trimmed(param(ctx, "qty"));
  auto reason = param(ctx, "reason");
  for (const auto& r : adjustmentReasons())
    if (r.value == reason) f.reason = reason;
  return f;
}

json formModel(const AdjustmentForm& f, const std::string& error) {
  json reasons = json::array();
  for (const auto& r : adjustmentReasons())
    reasons.push_back({{"value", r.value}, {"label", r.label}, {"selected", r.value == f.reason}});
  // An unparsable stock shows as 0.00. The trim removes the trailing space when the unit is empty.
  auto stock = Decimal::parse(f.stock).value_or(Decimal());
  return {{"pid", f.pid},
          {"name", f.name},
          {"stock", f.stock},
          {"unit", f.unit},
          {"stockText", trimmed(stock.toString(2) + " " + f.unit)},
          {"isEntry", f.type == "1"},
          {"isExit", f.type == "2"},
          {"qty", f.qty},
          {"reasons", reasons},
          {"error", optional(error)}};
}

// The quantity check comes first, so its message wins over a missing pid. The raw qty string is
// what gets sent, not a parsed value.
http::Response submit(Ctx& ctx, const session::SessionContext&) {
  auto f = postedForm(ctx);
  // Refused before any call.
  auto qty = adjustmentQuantity(f.qty);
  if (!qty) return ctx.fragment(kForm, formModel(f, qty.error()));
  if (f.pid.empty()) return ctx.fragment(kForm, formModel(f, "Error al ajustar stock"));
  auto client = ctx.service();
  auto done = stockAdjustment(client, f.pid, f.qty, f.type, f.reason, quiet());
  if (!done) {
    auto message = failureText(done.error(), "Error al ajustar stock");
    ctx.notice(Notice::error(message, "api-error"));
    return ctx.fragment(kForm, formModel(f, message));
  }
  ctx.notice(Notice::success("Stock ajustado y registrado en Kardex"));
  return closeDialog({kCatalogChanged});
}

}  // namespace

void registerStockAdjustment(Engine& engine) {
  endpoint(engine, "GET", "/inventario/ajuste", kGuard, [](Ctx& ctx, const session::SessionContext&) {
    AdjustmentForm f = postedForm(ctx);
    f.qty.clear();  // a fresh dialog: the defaults
    f.type = "1";
    f.reason = "AJUSTE DE INVENTARIO";
    return ctx.fragment(kDialog, formModel(f, ""));
  });
  endpoint(engine, "POST", "/inventario/ajuste", kGuard, submit);
}

}  // namespace qm::catalog
