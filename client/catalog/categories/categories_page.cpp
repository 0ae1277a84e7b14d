/*
 * Serves the categories screen at "/categorias", with its search list, its new/edit dialog and its
 * delete endpoint. listModel loads every category from the service, keeps those matching the
 * trimmed `q`, and turns each one into a row model. categoriesScreen answers either the list
 * fragment alone or the whole shell page, depending on the htmx target. save and remove call the
 * service; on success they show a notice and raise the kCategoriesChanged trigger, and on failure
 * they keep or clear the dialog as described at each step.
 */
#include "client/catalog/categories/categories_page.hpp"

#include "client/catalog/catalog_ops.hpp"
#include "client/catalog/catalog_views.hpp"
#include "client/core/shell/shell.hpp"
#include "client/core/view_helpers.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

constexpr const char* kScreen = "catalog/categories/categories";
constexpr const char* kList = "catalog/categories/categories_list";
constexpr const char* kDialog = "catalog/categories/category_dialog";
constexpr const char* kForm = "catalog/categories/category_form";
constexpr const char* kGuard = "/categorias";

// The displayed `extra` is trimmed and shows "-" when blank, while editVals carries the raw text.
// So a category whose extra is "  " lists as "-" but opens in the form with "  ".
json rowModel(const json& c) {
  auto id = textOf(c, "id");
  auto title = textOf(c, "title");
  auto extra = trimmed(textOf(c, "extra"));
  return {{"id", id},
          {"domId", domId("category", id)},
          {"title", title},
          {"extra", extra.empty() ? "-" : extra},
          {"editVals", json{{"id", id}, {"title", title}, {"extra", textOf(c, "extra")}}.dump()},
          {"deleteVals", json{{"id", id}}.dump()}};
}

json listModel(Ctx& ctx, const std::string& q) {
  auto client = ctx.service();
  // A failed load shows a notice and carries on with an empty array, so the screen still renders.
  auto got = getCategories(client, quiet());
  json all = json::array();
  if (got)
    all = std::move(*got);
  else
    noticeFailure(ctx, got.error(), "Error al cargar categorías");
  json rows = json::array();
  for (const auto& c : categoriesMatching(all, q)) rows.push_back(rowModel(c));
  Confirm del{"¿Seguro que deseas eliminar esta categoría?", "Eliminar categoría", "Eliminar", "Cancelar", true};
  // `empty` needs a successful load with no categories, so a failed load is not shown as "no
  // categories". `noResults` means categories exist but `q` matched none. Example: three
  // categories and q "zz" with no match gives hasRows false, empty false, noResults true.
  return {{"q", q},
          {"rows", rows},
          {"hasRows", !rows.empty()},
          {"empty", all.empty() && got.has_value()},
          {"noResults", rows.empty() && !all.empty()},
          {"deleteConfirm", toJson(del)},
          {"reloadUrl", withQuery("/categorias", "q", q)}};
}

http::Response categoriesScreen(Ctx& ctx) {
  auto q = trimmed(param(ctx, "q"));
  auto model = listModel(ctx, q);
  // Only a fragment request whose HX-Target is exactly "categories-list" gets the bare list; any
  // other request, fragment or not, gets the full shell page.
  if (ctx.req.wantsFragment() && ctx.req.header("HX-Target").value_or("") == "categories-list")
    return ctx.fragment(kList, model);
  return shell::page(ctx, kScreen, model);
}

struct CategoryForm {
  std::string id;
  std::string title;
  std::string extra;
};

CategoryForm postedForm(const Ctx& ctx) {
  // Only the id is filtered through digitsOnly(…, 18); title and extra stay as typed, so a
  // redisplayed form shows exactly what the user entered.
  return {digitsOnly(param(ctx, "id"), 18), param(ctx, "title"), param(ctx, "extra")};
}

json formModel(const CategoryForm& f, const std::string& error) {
  return {{"id", f.id},
          {"title", f.title},
          {"extra", f.extra},
          {"heading", f.id.empty() ? "Nueva Categoría" : "Editar Categoría"},
          {"error", optional(error)}};
}

http::Response save(Ctx& ctx, const session::SessionContext&) {
  auto f = postedForm(ctx);
  auto title = trimmed(f.title);
  // Validation runs on the trimmed title, but the returned form keeps the untrimmed posted values.
  if (title.empty()) return ctx.fragment(kForm, formModel(f, "El título de la categoría es obligatorio"));
  auto client = ctx.service();
  bool creating = f.id.empty();
  auto extra = trimmed(f.extra);
  // The empty-id test picks create versus update; the service receives trimmed title and extra.
  auto saved =
      creating ? createCategory(client, title, extra, quiet()) : updateCategory(client, f.id, title, extra, quiet());
  if (!saved) {
    auto message = failureText(saved.error(), "Error al guardar");
    ctx.notice(Notice::error(message, "api-error"));
    // The same message goes both to the notice and to the form's error, and the form fragment is
    // returned so the dialog stays open with what was typed.
    return ctx.fragment(kForm, formModel(f, message));
  }
  ctx.notice(Notice::success(creating ? "Categoría creada" : "Categoría actualizada"));
  return closeDialog({kCategoriesChanged});
}

http::Response remove(Ctx& ctx, const session::SessionContext&) {
  auto id = digitsOnly(param(ctx, "id"), 18);
  // An id that digitsOnly reduces to empty is refused before any service call.
  if (id.empty()) return ctx.failure("Error al eliminar");
  auto client = ctx.service();
  auto removed = deleteCategory(client, id, quiet());
  if (!removed) {
    noticeFailure(ctx, removed.error(), "Error al eliminar");
    // On failure nothing() is returned with no trigger, so the list is not told that categories
    // changed.
    return nothing();
  }
  ctx.notice(Notice::success("Categoría eliminada"));
  auto res = nothing();
  res.trigger(kCategoriesChanged);
  return res;
}

}  // namespace

void registerCategoriesPage(Engine& engine) {
  shell::addScreen(engine, "/categorias", categoriesScreen);
  // The dialog reuses postedForm, so parameters named id, title and extra (the keys of a row's
  // editVals) open it prefilled. Without an id the heading is "Nueva Categoría".
  endpoint(engine, "GET", "/categorias/formulario", kGuard, [](Ctx& ctx, const session::SessionContext&) {
    return ctx.fragment(kDialog, formModel(postedForm(ctx), ""));
  });
  endpoint(engine, "POST", "/categorias/guardar", kGuard, save);
  endpoint(engine, "POST", "/categorias/eliminar", kGuard, remove);
}

}  // namespace qm::catalog
