/*
 * Runs the product editor dialog. openEditor builds the record either from the listed product
 * passed as JSON (editing) or as a new record preset with the first category and warehouse. No
 * record is kept on the server between calls. Every later endpoint reads the whole posted form
 * back through postedView, including any pending base64 picture and the picked SUNAT class name.
 * It then changes one thing (kind, affectation rate, price currency, picture or class) and answers
 * the form re-rendered with freshly loaded lookups. save checks the required fields and calls
 * saveProduct; on success it closes the dialog with kCatalogChanged, and on failure it keeps
 * everything typed.
 */
#include "client/catalog/editor/product_editor.hpp"

#include "client/catalog/editor/product_form.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

constexpr const char* kDialog = "catalog/editor/product_editor";
constexpr const char* kForm = "catalog/editor/product_form";
constexpr const char* kPicture = "catalog/editor/product_picture";
constexpr const char* kSunatField = "catalog/editor/sunat_field";
constexpr const char* kSunatResults = "catalog/editor/sunat_results";
constexpr const char* kGuard = "/inventario";

// What the editor shows besides the record.
struct EditorView {
  ProductForm form;
  std::optional<PendingPicture> picture;
  // Not part of ProductForm, so it is posted back as `sunat_clase` on every redraw to survive.
  std::string sunatClass;  // the class picked (or looked up), shown beside the label
  // Empty when there is nothing to report; set from a failed check, save or currency change.
  std::string error;
};

EditorView postedView(const Posted& p) {
  // The error always starts empty because each request rebuilds the view from scratch.
  return {postedProduct(p), postedPicture(p), trimmed(p["sunat_clase"]), ""};
}

json sunatModel(const std::string& code, const std::string& className) {
  return {{"sunatCode", code}, {"sunatClass", className}, {"hasClass", !className.empty()}};
}

// The price labels carry the currency's symbol. The rate select shows only for affectation "10",
// which matches postedProduct forcing the rate to "0" for any other affectation. Each option list
// keeps the current value even when the lookups no longer hold it.
json formModel(const EditorView& v, const Lookups& l) {
  const auto& f = v.form;
  auto symbol = currencySymbolOf(f.currency);
  json model{{"pid", f.pid},
             {"editing", f.editing()},
             {"isService", f.isService()},
             {"isGood", !f.isService()},
             {"name", f.name},
             {"brand", f.brand},
             {"code", f.code},
             {"barcode", f.barcode},
             {"cost", f.cost},
             {"price", f.price},
             {"minPrice", f.minPrice},
             {"price2", f.price2},
             {"price3", f.price3},
             {"price4", f.price4},
             {"taxIncluded", f.taxIncluded == "1"},
             {"showRate", f.affectation == "10"},
             {"rate", f.rate},
             {"stockType", f.stockType},
             {"unit", f.unit},
             {"codeType", f.codeType},
             {"alert", f.alert},
             {"initialQty", f.initialQty},
             {"weight", f.weight},
             {"warehouse", f.warehouse},
             {"category", f.category},
             {"currency", f.currency},
             {"costLabel", "Costo Unit. (" + symbol + ")"},
             {"priceLabel", "Precio Venta * (" + symbol + ")"},
             {"minLabel", "Precio Mín. (" + symbol + ")"},
             {"submitLabel", f.editing() ? "ACTUALIZAR DATOS" : "REGISTRAR PRODUCTO"},
             {"error", optional(v.error)},
             {"kinds", options({{"P", "📦 Producto"}, {"S", "⚙️ Servicio"}}, f.kind)},
             {"categories", categoryOptions(l.categories, f.category)},
             {"units", unitOptions(l.units, f.unit, true)},
             {"currencies", currencyOptions(f.currency)},
             {"affectations", options({{"10", "10 - Gravado - Op. Onerosa"},
                                       {"11", "11 - Gravado - Retiro por premio"},
                                       {"12", "12 - Gravado - Retiro por donación"},
                                       {"13", "13 - Gravado - Retiro"},
                                       {"14", "14 - Gravado - Retiro por publicidad"},
                                       {"15", "15 - Gravado - Bonificaciones"},
                                       {"16", "16 - Gravado - Retiro por entrega a trabajadores"},
                                       {"17", "17 - Gravado - IVAP"},
                                       {"20", "20 - Exonerado - Op. Onerosa"},
                                       {"30", "30 - Inafecto - Op. Onerosa"},
                                       {"40", "40 - Exportación de bienes/servicios"}},
                                      f.affectation)},
             {"rates", rateOptions(f.rate)},
             {"stockTypes", stockTypeOptions(l.stockTypes, f.stockType)},
             {"codeTypes", codeTypeOptions(f.codeType)},
             {"warehouses", warehouseOptions(l.warehouses, f.warehouse)},
             {"picture", pictureModel(f, v.picture)},
             {"sunat", sunatModel(f.sunatCode, v.sunatClass)}};
  return model;
}

http::Response formAnswer(Ctx& ctx, const session::SessionContext& s, const EditorView& v) {
  // Lookups are reloaded on every redraw for the session's `loc`; the kForm fragment carries no
  // title, unlike the dialog built in openEditor.
  return ctx.fragment(kForm, formModel(v, loadLookups(ctx, s, s.loc)));
}

Notice requirementsNotice() {
  auto n = Notice::error(
      "⚠️ Requisitos pendientes\n"
      "Para registrar un producto necesitas tener al menos una Categoría y un Almacén creados.\n"
      "Configura estos elementos en el menú lateral antes de continuar.",
      "catalog-requirements");
  // Set to 5000 ms, overriding whatever duration Notice::error gives by default.
  n.durationMs = 5000;
  return n;
}

http::Response openEditor(Ctx& ctx, const session::SessionContext& s) {
  auto lookups = loadLookups(ctx, s, s.loc);
  auto tax = taxBasis(ctx);
  EditorView v;
  // Parsing with exceptions off turns invalid or missing text into a discarded value that is not
  // an object. For example, no `producto` parameter gives "", which falls to the new-product
  // branch.
  auto listed = json::parse(param(ctx, "producto"), nullptr, false);
  // An object whose pid is blank is also treated as a new product.
  if (listed.is_object() && !trimmed(textOf(listed, "pid")).empty()) {
    v.form = openedProduct(listed, tax, s.moneda);
    if (!v.form.sunatCode.empty()) {
      auto client = ctx.service();
      // A class that is not found, or a failed lookup, just leaves sunatClass empty with no
      // notice.
      if (auto found = getProductClass(client, v.form.sunatCode, quiet())) v.sunatClass = textOf(*found, "clase");
    }
  } else {
    // Only new products need at least one category and one warehouse. Without them only the notice
    // is sent and no dialog opens; editing skips this check.
    if (lookups.categories.empty() || lookups.warehouses.empty()) {
      ctx.notice(requirementsNotice());
      return nothing();
    }
    v.form = newProduct(tax, s.moneda, lookups.firstCategory(), lookups.firstWarehouse());
  }
  auto model = formModel(v, lookups);
  model["title"] = v.form.editing() ? "Editar Ficha de Producto" : "Registro de Nuevo Producto/Servicio";
  return ctx.fragment(kDialog, model);
}

http::Response switchKindOf(Ctx& ctx, const session::SessionContext& s) {
  Posted posted(ctx);
  auto v = postedView(posted);
  // switchKind receives the posted `tipo`, so the record is rebuilt from the post before the kind
  // changes.
  switchKind(v.form, posted["tipo"]);
  return formAnswer(ctx, s, v);
}

http::Response changeAffectation(Ctx& ctx, const session::SessionContext& s) {
  Posted posted(ctx);
  auto v = postedView(posted);
  // The new rate is derived from the new affectation, the rate posted before the change and the
  // company's default rate.
  v.form.rate = rateAfterAffectation(v.form.affectation, posted["product_tax"], taxBasis(ctx).rate);
  return formAnswer(ctx, s, v);
}

http::Response changeCurrencyOf(Ctx& ctx, const session::SessionContext& s) {
  Posted posted(ctx);
  auto v = postedView(posted);
  // `moneda_actual` is the currency the posted prices are still in; form.currency already holds
  // the newly selected one.
  if (auto notice = changeCurrency(ctx, v.form, catalogCurrency(posted["moneda_actual"]))) {
    notice->id = "product-currency";  // replaces the select's progress notice
    // An error also goes into the form's error line so it stays visible after the notice.
    if (notice->kind == Notice::Kind::Error) v.error = notice->message;
    ctx.notice(*notice);
  }
  return formAnswer(ctx, s, v);
}

// The upload hook posts the chosen file (and the form): the picture box comes back with it.
http::Response choosePicture(Ctx& ctx, const session::SessionContext&) {
  Posted posted(ctx);
  auto form = postedProduct(posted);
  auto pending = uploadedPicture(posted);
  http::Response res;
  // On a rejected file the previously pending picture, if any, is redrawn, so a bad choice does
  // not drop the earlier one.
  if (!pending) {
    ctx.notice(Notice::error(pending.error()));
    res = ctx.fragment(kPicture, pictureModel(form, postedPicture(posted)));
  } else {
    res = ctx.fragment(kPicture, pictureModel(form, *pending));
  }
  // The response is retargeted to replace the whole "#product-picture" box, whatever target the
  // upload request named.
  retarget(res, "#product-picture", "outerHTML");
  return res;
}

// Typing in the code field: the picked class is dropped, and the classifier is searched once
// the code has more than 2 characters and is not the company's default.
http::Response searchClasses(Ctx& ctx, const session::SessionContext&) {
  auto text = trimmed(param(ctx, "codigosunat"));
  json results = json::array();
  bool searched = false;
  auto company = taxBasis(ctx).sunatCode;
  // For example "431" searches but "43" does not, and the company's own default code never does.
  // `searched` lets the view tell "not searched" apart from "no results".
  if (charCount(text) > 2 && text != company) {
    searched = true;
    auto client = ctx.service();
    // A failed search is treated like an empty result.
    auto found = searchProductClasses(client, text, quiet()).value_or(json::array());
    for (const auto& c : found) {
      auto id = trimmed(textOf(c, "idclase"));
      // Entries without an idclase cannot be picked, so they are skipped.
      if (id.empty()) continue;
      auto name = textOf(c, "clase");
      results.push_back({{"idclase", id},
                         {"clase", name},
                         {"group", textOf(c, "segmento") + " / " + textOf(c, "familia")},
                         {"pickVals", json{{"idclase", id}, {"clase", name}}.dump()}});
    }
  }
  return ctx.fragment(kSunatResults, {{"searched", searched}, {"results", results}, {"hasResults", !results.empty()}});
}

http::Response pickClass(Ctx& ctx, const session::SessionContext&) {
  return ctx.fragment(kSunatField, sunatModel(trimmed(param(ctx, "idclase")), trimmed(param(ctx, "clase"))));
}

http::Response save(Ctx& ctx, const session::SessionContext& s) {
  Posted posted(ctx);
  auto v = postedView(posted);
  // A missing field returns the form with its message and does not call the service.
  if (auto missing = missingField(v.form)) {
    v.error = *missing;
    return formAnswer(ctx, s, v);
  }
  // The pending picture is passed along; its bytes are decoded only at this point.
  auto saved = saveProduct(ctx, v.form, v.picture);
  if (!saved) {
    // The dialog stays open with what was typed.
    v.error = saved.error();
    ctx.notice(Notice::error(saved.error(), "api-error"));
    return formAnswer(ctx, s, v);
  }
  ctx.notice(Notice::success(v.form.editing() ? "Producto actualizado" : "Producto creado"));
  // kCatalogChanged is raised along with closing the dialog.
  return closeDialog({kCatalogChanged});
}

}  // namespace

void registerProductEditor(Engine& engine) {
  // The SUNAT search and pick endpoints are GETs, so Posted and param read their values from the
  // query.
  endpoint(engine, "GET", "/inventario/editor", kGuard, openEditor);
  endpoint(engine, "POST", "/inventario/editor/tipo", kGuard, switchKindOf);
  endpoint(engine, "POST", "/inventario/editor/afectacion", kGuard, changeAffectation);
  endpoint(engine, "POST", "/inventario/editor/moneda", kGuard, changeCurrencyOf);
  endpoint(engine, "POST", "/inventario/editor/imagen", kGuard, choosePicture);
  endpoint(engine, "GET", "/inventario/editor/sunat", kGuard, searchClasses);
  endpoint(engine, "GET", "/inventario/editor/sunat-elegir", kGuard, pickClass);
  endpoint(engine, "POST", "/inventario/editor/guardar", kGuard, save);
}

}  // namespace qm::catalog
