/*
 * Registers named quick product forms, each a set of endpoints under "/inventario/rapido/<name>".
 * The endpoints share one QuickProductAction held by a shared pointer that the endpoint lambdas
 * capture. As in the product editor, the record is rebuilt from the posted fields on every
 * request. The branch travels in the posted `loc`, and the fields the form does not show travel as
 * hidden "kept" values. Saving calls the action's onSaved with the saved product, retargets that
 * response and raises kCloseDialog and kCatalogChanged. quickProductUrl builds the address that
 * opens the form with initial data and a branch.
 */
#include "client/catalog/editor/quick_product.hpp"

#include <algorithm>
#include <memory>

#include "client/catalog/editor/product_form.hpp"
#include "client/core/view_helpers.hpp"
#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

constexpr const char* kDialog = "catalog/editor/quick_product";
constexpr const char* kForm = "catalog/editor/quick_product_form";
constexpr const char* kBase = "/inventario/rapido/";

// The name becomes a path segment, so only lowercase letters, digits and '-' are allowed; e.g.
// "recetas-2" passes and "Recetas" does not.
bool validName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string branchOf(const Posted& posted, const session::SessionContext& s) {
  // A posted `loc` is reduced by digitsOnly(…, 12); when that leaves nothing, the session's branch
  // is used.
  auto loc = digitsOnly(posted["loc"], 12);
  return loc.empty() ? s.loc : loc;
}

// Goods made in production ("02" finished, "21" in process) cost what production puts in.
bool producedStock(std::string_view stockType) {
  return stockType == "02" || stockType == "21";
}

json formModel(const std::string& base, const std::string& loc, const ProductForm& f, const Lookups& l,
               const std::string& error) {
  auto symbol = currencySymbolOf(f.currency);
  bool produced = producedStock(f.stockType);
  // Only three affectations are offered. "40" is appended, selected, only when the record already
  // has it, so editing such a product does not lose it.
  json affectations =
      options({{"10", "10 - Gravado"}, {"20", "20 - Exonerado"}, {"30", "30 - Inafecto"}}, f.affectation);
  if (f.affectation == "40")
    affectations.push_back({{"value", "40"}, {"label", "40 - Exportación"}, {"selected", true}});
  json kinds = json::array();
  // Each kind carries its own element id along with whether it is checked.
  for (const auto& [value, label, id] :
       {std::tuple{"P", "📦 Producto / Bien", "quick-product-kind-good"},
        std::tuple{"S", "🛠️ Servicio / Intangible", "quick-product-kind-service"}})
    kinds.push_back({{"value", value}, {"label", label}, {"id", id}, {"checked", f.kind == value}});
  return {
      {"base", base},
      {"loc", loc},
      {"pid", f.pid},
      {"editing", f.editing()},
      {"isService", f.isService()},
      {"isGood", !f.isService()},
      {"kinds", kinds},
      {"name", f.name},
      {"namePlaceholder", f.isService() ? "Ej. Servicio de Mantenimiento / Consultoría" : "Ej. Pescado Bonito Entero"},
      {"currency", f.currency},
      {"costLabel", std::string(produced ? "Costo de Producción" : "Costo de Compra") + " (" + symbol + ")"},
      {"produced", produced},
      {"priceLabel", "Precio Venta (Est.) (" + symbol + ")"},
      {"cost", f.cost},
      {"price", f.price},
      {"showRate", f.affectation == "10"},
      {"sunatCode", f.sunatCode},
      {"error", optional(error)},
      {"submitLabel", f.editing() ? "ACTUALIZAR FICHA" : "REGISTRAR PRODUCTO"},
      {"stockTypes", stockTypeOptions(l.stockTypes, f.stockType)},
      {"categories", categoryOptions(l.categories, f.category)},
      {"currencies", currencyOptions(f.currency)},
      {"units", unitOptions(l.units, f.unit, false)},
      {"affectations", affectations},
      {"rates", rateOptions(f.rate)},
      {"warehouses", warehouseOptions(l.warehouses, f.warehouse)},
      // What the form does not ask travels along as it is.
      {"kept",
       json::array({json{{"name", "marca"}, {"value", f.brand}}, json{{"name", "product_code"}, {"value", f.code}},
                    json{{"name", "barcode"}, {"value", f.barcode}}, json{{"name", "code_type"}, {"value", f.codeType}},
                    json{{"name", "preciomin"}, {"value", f.minPrice}}, json{{"name", "precio_2"}, {"value", f.price2}},
                    json{{"name", "precio_3"}, {"value", f.price3}}, json{{"name", "precio_4"}, {"value", f.price4}},
                    json{{"name", "tax_inc"}, {"value", f.taxIncluded}}, json{{"name", "alert"}, {"value", f.alert}},
                    json{{"name", "peso"}, {"value", f.weight}}, json{{"name", "product_qty"}, {"value", f.initialQty}},
                    json{{"name", "image"}, {"value", f.image}}})}};
}

http::Response formAnswer(Ctx& ctx, const session::SessionContext& s, const std::string& base, const Posted& posted,
                          const ProductForm& f, const std::string& error = "") {
  auto loc = branchOf(posted, s);
  // Lookups are loaded for the posted branch, not always the session's.
  return ctx.fragment(kForm, formModel(base, loc, f, loadLookups(ctx, s, loc), error));
}

}  // namespace

std::string quickProductUrl(std::string_view name, const json& initial, std::string_view loc) {
  std::string url = kBase + std::string(name);
  // The replace error handler keeps dump from throwing on invalid UTF-8 in the initial data.
  if (!initial.is_null()) url = withQuery(url, "datos", initial.dump(-1, ' ', false, json::error_handler_t::replace));
  if (!loc.empty()) url = withQuery(url, "loc", loc);
  return url;
}

std::expected<void, std::string> registerQuickProduct(Engine& engine, const std::string& name,
                                                      QuickProductAction action) {
  // All checks run before any endpoint is registered, so a refused form registers nothing.
  if (!validName(name)) return std::unexpected("nombre de formulario no válido: " + name);
  if (!action.onSaved || action.target.empty()) return std::unexpected("formulario " + name + " sin acción al guardar");
  if (action.onClose && action.closeTarget.empty())
    return std::unexpected("formulario " + name + " sin destino al cerrar");
  // One const copy of the action is shared by all of the form's endpoints.
  auto shared = std::make_shared<const QuickProductAction>(std::move(action));
  const std::string base = kBase + name;
  const std::string guard = shared->guardRoute;

  endpoint(engine, "GET", base, guard, [base, shared](Ctx& ctx, const session::SessionContext& s) {
    Posted posted(ctx);
    auto loc = branchOf(posted, s);
    auto lookups = loadLookups(ctx, s, loc);
    // Bad or missing `datos` JSON becomes null, which quickProduct receives as having no initial
    // data.
    auto initial = json::parse(posted["datos"], nullptr, false);
    auto form = quickProduct(initial.is_discarded() ? json(nullptr) : initial, taxBasis(ctx), s.moneda,
                             lookups.firstCategory(), lookups.firstWarehouse());
    json model = formModel(base, loc, form, lookups, "");
    model["title"] = form.editing() ? "Editar Ficha Técnica" : "Nuevo Producto / Materia Prima";
    // The close address is offered only when the action has onClose, matching the endpoint
    // registered at the end.
    if (shared->onClose) {
      model["closeUrl"] = base + "/cerrar";
      model["closeTarget"] = shared->closeTarget;
      model["closeSwap"] = shared->closeSwap;
    }
    return ctx.fragment(kDialog, model);
  });

  // The kind buttons set the stock type and unit; the codes stay.
  endpoint(engine, "POST", base + "/tipo", guard, [base](Ctx& ctx, const session::SessionContext& s) {
    Posted posted(ctx);
    auto form = postedProduct(posted);
    // switchKind gets a third argument of true here; the product editor calls it without one.
    switchKind(form, posted["tipo"], true);
    return formAnswer(ctx, s, base, posted, form);
  });

  // A change that only redraws the form (the stock type names the cost).
  endpoint(engine, "POST", base + "/refrescar", guard, [base](Ctx& ctx, const session::SessionContext& s) {
    Posted posted(ctx);
    return formAnswer(ctx, s, base, posted, postedProduct(posted));
  });

  endpoint(engine, "POST", base + "/afectacion", guard, [base](Ctx& ctx, const session::SessionContext& s) {
    Posted posted(ctx);
    auto form = postedProduct(posted);
    form.rate = rateAfterAffectation(form.affectation, posted["product_tax"], taxBasis(ctx).rate);
    return formAnswer(ctx, s, base, posted, form);
  });

  endpoint(engine, "POST", base + "/moneda", guard, [base](Ctx& ctx, const session::SessionContext& s) {
    Posted posted(ctx);
    auto form = postedProduct(posted);
    std::string error;
    if (auto notice = changeCurrency(ctx, form, catalogCurrency(posted["moneda_actual"]))) {
      notice->id = "quick-product-currency";
      if (notice->kind == Notice::Kind::Error) error = notice->message;
      ctx.notice(*notice);
    }
    return formAnswer(ctx, s, base, posted, form, error);
  });

  endpoint(engine, "POST", base + "/guardar", guard, [base, shared](Ctx& ctx, const session::SessionContext& s) {
    Posted posted(ctx);
    auto form = postedProduct(posted);
    // A missing field redraws the form with its message, without calling the service.
    if (auto missing = missingField(form)) return formAnswer(ctx, s, base, posted, form, *missing);
    // The quick form never carries a picture, so none is sent.
    auto saved = saveProduct(ctx, form, std::nullopt);
    if (!saved) {
      ctx.notice(Notice::error(saved.error(), "api-error"));
      return formAnswer(ctx, s, base, posted, form, saved.error());
    }
    ctx.notice(Notice::success(form.editing() ? "Producto actualizado" : "Producto creado"));
    // onSaved decides the response from the saved product, and it is then placed at the action's
    // target with its swap.
    auto res = shared->onSaved(ctx, *saved);
    retarget(res, shared->target, shared->swap);
    res.trigger(kCloseDialog);
    res.trigger(kCatalogChanged);
    return res;
  });

  // "/cerrar" exists only for actions with onClose, and its response is placed at closeTarget.
  if (shared->onClose) {
    endpoint(engine, "GET", base + "/cerrar", guard, [shared](Ctx& ctx, const session::SessionContext&) {
      auto res = shared->onClose(ctx);
      retarget(res, shared->closeTarget, shared->closeSwap);
      return res;
    });
  }
  return {};
}

}  // namespace qm::catalog
