#pragma once
// The quick product form ("Nuevo Producto / Materia Prima" / "Editar Ficha Técnica"): a dialog
// that purchases and production open to register a product, or correct one, without leaving
// their own form. Compared with the editor it asks less (kind, name, stock type, category,
// currency, cost, estimated sale price, unit, IGV affectation, a free SUNAT code and the
// receiving warehouse) and keeps the codes when the kind changes; the other fields of a product
// it edits travel along unchanged.
//
// A screen embeds it in two steps:
//
//   // once, where the screen registers its routes:
//   catalog::QuickProductAction action;
//   action.guardRoute = "/compras";                       // whose guard its endpoints apply
//   action.target = "#purchase-new-product";              // what the answer of onSaved replaces
//   action.onSaved = [](Ctx& ctx, const nlohmann::json& product) {
//     // product: the service's answer (the product as listed: pid, product_name, unit,
//     // fproduct_price...), or the form's fields when the answer carried none.
//     return ctx.fragment("purchases/form/new_line", lineFrom(product));
//   };
//   auto made = catalog::registerQuickProduct(engine, "compras", std::move(action));
//
//   // in the screen's template, a button that opens it:
//   <button hx-get="{{quickUrl}}" hx-target="#qm-modal">Nuevo producto</button>
//   with quickUrl = catalog::quickProductUrl("compras", initial, branchId);
//
// `initial` (optional) fills the form: an existing product (with `pid`: it is updated), or a
// purchase line (`desc` / `descripcion`, `price` as the cost, or any product record field such
// as `product_name`, `unit`, `tipo`, `idtipoafectacion`). A saved product closes the dialog and
// swaps the answer of `onSaved` into `target`; a refused one keeps the dialog with the message.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"

namespace qm::catalog {

struct QuickProductAction {
  // What the opening screen does with the saved product. Its answer is swapped into `target`
  // (a css selector) with `swap`; the dialog closes.
  std::function<http::Response(Ctx&, const nlohmann::json& product)> onSaved;
  std::string target;
  std::string swap = "outerHTML";
  // Optional: asked when the dialog closes without saving (×, "Descartar", Escape); its answer
  // is swapped into `closeTarget` with `closeSwap`.
  std::function<http::Response(Ctx&)> onClose;
  std::string closeTarget;
  std::string closeSwap = "outerHTML";
  // The route whose guard the endpoints apply ("/compras"); empty: any signed-in user with a
  // branch. The service itself lets inventory, purchases and production users save products.
  std::string guardRoute;
};

// Registers the form under `name` (lower-case letters, digits and "-"): its dialog at
// "/inventario/rapido/<name>" and its endpoints below it. Call it before the shell's routes.
// Refused (nothing registered) for a bad name, no `onSaved` or `target`, or an `onClose`
// without `closeTarget`.
[[nodiscard]] std::expected<void, std::string> registerQuickProduct(Engine& engine, const std::string& name,
                                                                    QuickProductAction action);

// The address that opens the form `name` (load it with hx-get into "#qm-modal"). `initial`
// (null for none) fills it; `loc` is the branch whose categories and warehouses it offers, the
// session's when empty.
std::string quickProductUrl(std::string_view name, const nlohmann::json& initial = nullptr, std::string_view loc = "");

}  // namespace qm::catalog
