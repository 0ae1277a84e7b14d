#include "client/customers/suppliers/suppliers_page.hpp"

#include "client/core/service/lookup_ops.hpp"
#include "client/core/shell/shell.hpp"
#include "client/core/view_helpers.hpp"
#include "client/customers/customer_ops.hpp"
#include "client/customers/customer_views.hpp"
#include "client/shared/text.hpp"

namespace qm::customers {

using nlohmann::json;

namespace {

constexpr const char* kScreen = "customers/suppliers/suppliers";
constexpr const char* kDialog = "customers/suppliers/supplier_form";
constexpr const char* kBody = "customers/suppliers/supplier_form_body";

json rowModel(const Supplier& s, size_t index) {
  json edit{{"id", s.id},       {"name", s.name},   {"ruc", s.ruc},        {"ncomer", s.ncomer},
            {"phone", s.phone}, {"email", s.email}, {"address", s.address}};
  return {{"domId", domId("supplier", s.id)},
          {"name", s.name},
          {"trade", optional(s.ncomer == s.name ? "" : s.ncomer)},
          {"initial", initialOf(s.name)},
          {"colour", std::to_string(index % kAvatarColours)},
          {"ruc", optional(s.ruc)},
          {"address", s.address.empty() ? "—" : s.address},
          {"phone", s.phone.empty() ? "—" : s.phone},
          {"email", s.email.empty() ? "—" : s.email},
          {"editVals", edit.dump()},
          {"deleteVals", json{{"id", s.id}}.dump()}};
}

http::Response suppliersScreen(Ctx& ctx) {
  auto s = sessionOf(ctx);
  auto q = trimmed(param(ctx, "q"));
  auto client = ctx.service();
  auto got = getProveedores(client, s.loc, q, quiet());
  std::vector<Supplier> suppliers;
  if (got)
    suppliers = std::move(*got);
  else
    noticeFailure(ctx, got.error(), "Error al cargar proveedores");
  json rows = json::array();
  for (size_t i = 0; i < suppliers.size(); ++i) rows.push_back(rowModel(suppliers[i], i));
  Confirm del{"¿Seguro que desea eliminar este proveedor?", "Eliminar proveedor", "Eliminar", "Cancelar", true};
  json model{{"q", q},
             {"count", std::to_string(suppliers.size())},
             {"rows", rows},
             {"hasRows", !rows.empty()},
             {"empty", rows.empty() && q.empty()},
             {"noResults", rows.empty() && !q.empty()},
             {"canDelete", s.roleid >= 5},
             {"deleteConfirm", toJson(del)},
             {"reloadUrl", withQuery("/proveedores", "q", q)}};
  return shell::page(ctx, kScreen, model);
}

SupplierForm postedForm(const Ctx& ctx, const session::SessionContext& s) {
  SupplierForm f;
  f.id = trimmed(param(ctx, "id"));
  f.name = param(ctx, "name");
  f.numdoc = trimmed(param(ctx, "numdoc"));
  f.phone = param(ctx, "phone");
  f.email = param(ctx, "email");
  f.address = param(ctx, "address");
  f.comer = param(ctx, "comer");
  f.loc = s.loc;
  return f;
}

json formModel(const SupplierForm& f, const FieldErrors& errors) {
  bool edit = !f.id.empty();
  auto field = [&](const char* name) { return errors.contains(name) ? json(errors.at(name)) : json(nullptr); };
  return {{"title", edit ? "Editar Proveedor" : "Nuevo Proveedor"},
          {"submit", edit ? "Actualizar" : "Guardar"},
          {"id", f.id},
          {"name", f.name},
          {"numdoc", f.numdoc},
          {"phone", f.phone},
          {"email", f.email},
          {"address", f.address},
          {"comer", f.comer},
          {"nameError", field("name")},
          {"numdocError", field("numdoc")},
          {"emailError", field("email")}};
}

}  // namespace

void registerSuppliersPage(Engine& engine) {
  shell::addScreen(engine, "/proveedores", suppliersScreen);

  endpoint(engine, "GET", "/proveedores/formulario", "/proveedores", [](Ctx& ctx, const session::SessionContext& s) {
    SupplierForm form;
    form.loc = s.loc;
    if (!trimmed(param(ctx, "id")).empty()) {
      Supplier listed{trimmed(param(ctx, "id")), param(ctx, "name"),  param(ctx, "ruc"),    param(ctx, "ncomer"),
                      param(ctx, "phone"),       param(ctx, "email"), param(ctx, "address")};
      form = editSupplierForm(listed, s.loc);
    }
    return ctx.fragment(kDialog, formModel(form, {}));
  });

  endpoint(engine, "POST", "/proveedores/formulario/consultar", "/proveedores",
           [](Ctx& ctx, const session::SessionContext& s) {
             auto form = postedForm(ctx, s);
             auto ruc = supplierLookupNumber(form.numdoc);
             if (!ruc) {
               ctx.notice(Notice::error(ruc.error()));
               return ctx.fragment(kBody, formModel(form, {}));
             }
             auto client = ctx.service();
             auto answer = service::buscarSunat(client, *ruc, "6", quiet());
             if (!answer) {
               ctx.notice(Notice::error("Error en la búsqueda"));
               return ctx.fragment(kBody, formModel(form, {}));
             }
             auto found = readSupplierLookup(*answer);
             if (!found) {
               ctx.notice(Notice::error("No se encontraron datos en SUNAT"));
               return ctx.fragment(kBody, formModel(form, {}));
             }
             form.name = found->name;
             form.comer = found->name;
             if (!found->address.empty()) form.address = found->address;
             ctx.notice(Notice::success("Datos de SUNAT obtenidos"));
             return ctx.fragment(kBody, formModel(form, {}));
           });

  endpoint(engine, "POST", "/proveedores/guardar", "/proveedores", [](Ctx& ctx, const session::SessionContext& s) {
    auto form = postedForm(ctx, s);
    auto errors = checkSupplierForm(form);
    if (!errors.empty()) return ctx.fragment(kBody, formModel(form, errors));
    auto client = ctx.service();
    bool creating = form.id.empty();
    auto saved = creating ? createSupplier(client, form, quiet()) : updateSupplier(client, form, quiet());
    if (!saved) {
      noticeFailure(ctx, saved.error(), "Error al guardar");
      return nothing();
    }
    ctx.notice(Notice::success(creating ? "Proveedor creado" : "Proveedor actualizado"));
    return closeDialog({kSuppliersChanged});
  });

  endpoint(engine, "POST", "/proveedores/eliminar", "/proveedores", [](Ctx& ctx, const session::SessionContext& s) {
    if (s.roleid < 5) return ctx.failure("Error al eliminar");
    auto client = ctx.service();
    auto removed = deleteSupplier(client, trimmed(param(ctx, "id")), quiet());
    if (!removed) {
      noticeFailure(ctx, removed.error(), "Error al eliminar");
      return nothing();
    }
    ctx.notice(Notice::success("Proveedor eliminado"));
    auto res = nothing();
    res.trigger(kSuppliersChanged);
    return res;
  });
}

}  // namespace qm::customers
