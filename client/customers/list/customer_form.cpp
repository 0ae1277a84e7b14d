#include "client/customers/list/customer_form.hpp"

#include "client/customers/customer_ops.hpp"
#include "client/customers/customer_views.hpp"
#include "client/shared/text.hpp"

namespace qm::customers {

using nlohmann::json;

namespace {

constexpr const char* kDialog = "customers/list/customer_form";
constexpr const char* kBody = "customers/list/customer_form_body";
constexpr const char* kCredentials = "customers/list/portal_credentials";

// The form as posted: what the user typed is kept as it stands, for a re-render.
CustomerForm postedForm(const Ctx& ctx, const session::SessionContext& s) {
  CustomerForm f;
  f.id = trimmed(param(ctx, "id"));
  f.name = param(ctx, "name");
  f.numdoc = trimmed(param(ctx, "numdoc"));
  f.tipodoc = param(ctx, "tipodoc");
  f.phone = param(ctx, "phone");
  f.email = param(ctx, "email");
  f.address = param(ctx, "address");
  f.loc = s.loc;
  f.customergroup = param(ctx, "customergroup");
  if (f.customergroup.empty()) f.customergroup.push_back('1');  // the general group
  f.createUser = f.id.empty() && !param(ctx, "create_user").empty();
  f.retentionAgent = !param(ctx, "es_agente_retencion").empty();
  f.city = param(ctx, "city");
  f.region = param(ctx, "region");
  return f;
}

// Opening: a new customer, or the listed one the edit button carries.
CustomerForm openedForm(const Ctx& ctx, const session::SessionContext& s) {
  if (trimmed(param(ctx, "id")).empty()) return newCustomerForm(s.loc);
  ListedCustomer c;
  c.id = trimmed(param(ctx, "id"));
  c.name = param(ctx, "name");
  c.numdoc = param(ctx, "numdoc");
  c.iddoc = param(ctx, "iddoc");
  c.gid = param(ctx, "gid");
  c.phone = param(ctx, "phone");
  c.email = param(ctx, "email");
  c.address = param(ctx, "address");
  c.retentionAgent = param(ctx, "es_agente_retencion") == "1" ? 1 : 0;
  return editCustomerForm(c, s.loc);
}

// Whether the customer has a portal account (the list says so; the form carries it along).
bool hasPortal(const Ctx& ctx) {
  return param(ctx, "portal") == "1";
}

json formModel(Ctx& ctx, const CustomerForm& f, const FieldErrors& errors) {
  // Groups fail silently: the list stays empty and the current group is kept.
  auto client = ctx.service();
  auto groups = getCustomerGroups(client, quiet());
  json groupList = json::array();
  bool known = false;
  if (groups)
    for (const auto& g : *groups) {
      bool selected = g.id == f.customergroup;
      known = known || selected;
      groupList.push_back(
          {{"id", g.id}, {"title", g.title.empty() ? "Grupo " + g.id : g.title}, {"selected", selected}});
    }
  if (!groupList.empty() && !known)
    groupList.push_back({{"id", f.customergroup}, {"title", "Grupo " + f.customergroup}, {"selected", true}});
  json types = json::array();
  for (const auto& t : documentTypes())
    types.push_back({{"value", t.value}, {"label", t.label}, {"selected", t.value == f.tipodoc}});
  bool edit = !f.id.empty();
  auto field = [&](const char* name) { return errors.contains(name) ? json(errors.at(name)) : json(nullptr); };
  bool portal = hasPortal(ctx);
  Confirm reset = portal ? Confirm{"Se generará una nueva clave para el portal del cliente y la anterior dejará de "
                                   "funcionar.",
                                   "Restablecer clave", "Restablecer", "Cancelar", false}
                         : Confirm{"Se creará el acceso del cliente al portal con una clave generada por el sistema.",
                                   "Crear acceso al portal", "Crear acceso", "Cancelar", false};
  return {{"title", edit ? "Editar Cliente" : "Nuevo Cliente"},
          {"isEdit", edit},
          {"hasPortal", portal},
          {"portal", portal ? "1" : "0"},
          {"resetLabel", portal ? "Restablecer Clave" : "Crear acceso al portal"},
          {"id", f.id},
          {"name", f.name},
          {"numdoc", f.numdoc},
          {"phone", f.phone},
          {"email", f.email},
          {"address", f.address},
          {"city", f.city},
          {"region", f.region},
          {"customergroup", f.customergroup},
          {"types", types},
          {"groups", groupList},
          {"hasGroups", !groupList.empty()},
          {"createUser", f.createUser},
          {"retentionAgent", f.retentionAgent},
          {"portalUser", portalUser(f.numdoc, f.email, "DNI/RUC")},
          {"resetVals", json{{"id", f.id}}.dump()},
          {"resetConfirm", toJson(reset)},
          {"nameError", field("name")},
          {"numdocError", field("numdoc")},
          {"tipodocError", field("tipodoc")},
          {"emailError", field("email")}};
}

http::Response credentialsDialog(Ctx& ctx, const PortalCredentials& c) {
  auto user = c.user.empty() ? std::string("—") : c.user;
  auto res = ctx.fragment(kCredentials, {{"portalUrl", kPortalUrl},
                                         {"user", user},
                                         {"password", c.password},
                                         {"copyText", portalCredentialsText(kPortalUrl, user, c.password)}});
  retarget(res, "#qm-modal", "innerHTML");
  return res;
}

std::string lookupFailure(const service::ServiceError& e) {
  auto why = firstText(e.json, {"result"});
  if (why.empty() && e.json.is_object() && e.json.contains("data")) why = firstText(e.json["data"], {"result"});
  if (!why.empty()) return why;
  return e.message.empty() ? "Error al conectar con SUNAT/RENIEC" : e.message;
}

}  // namespace

void registerCustomerForm(Engine& engine) {
  endpoint(engine, "GET", "/clientes/formulario", "/clientes", [](Ctx& ctx, const session::SessionContext& s) {
    return ctx.fragment(kDialog, formModel(ctx, openedForm(ctx, s), {}));
  });

  endpoint(engine, "POST", "/clientes/formulario/consultar", "/clientes",
           [](Ctx& ctx, const session::SessionContext& s) {
             auto form = postedForm(ctx, s);
             auto type = customerLookupType(form.numdoc);
             if (!type) {
               ctx.notice(Notice::error(type.error()));
               return ctx.fragment(kBody, formModel(ctx, form, {}));
             }
             auto client = ctx.service();
             auto answer = lookUpCustomerDocument(client, form.numdoc, *type, s.loc, quiet());
             if (!answer) {
               ctx.notice(Notice::error(lookupFailure(answer.error())));
               return ctx.fragment(kBody, formModel(ctx, form, {}));
             }
             auto fill = readCustomerLookup(*answer, *type);
             if (!fill) {
               ctx.notice(Notice::error(fill.error()));
             } else {
               applyLookup(form, *fill);
               ctx.notice(Notice::success(fill->notice));
             }
             return ctx.fragment(kBody, formModel(ctx, form, {}));
           });

  endpoint(engine, "POST", "/clientes/guardar", "/clientes", [](Ctx& ctx, const session::SessionContext& s) {
    auto form = postedForm(ctx, s);
    auto errors = checkCustomerForm(form);
    if (!errors.empty()) return ctx.fragment(kBody, formModel(ctx, form, errors));
    auto client = ctx.service();
    bool creating = form.id.empty();
    auto saved = creating ? createClient(client, form, quiet()) : updateClient(client, form, quiet());
    if (!saved) {
      // The dialog stays open with what was typed.
      noticeFailure(ctx, saved.error(), "Error al guardar cliente");
      return nothing();
    }
    ctx.notice(Notice::success(creating ? "Cliente creado" : "Cliente actualizado"));
    if (saved->portal) {
      auto res = credentialsDialog(ctx, *saved->portal);
      res.trigger(kCustomersChanged);
      return res;
    }
    return closeDialog({kCustomersChanged});
  });

  endpoint(engine, "POST", "/clientes/clave", "/clientes", [](Ctx& ctx, const session::SessionContext&) {
    auto id = trimmed(param(ctx, "id"));
    auto client = ctx.service();
    auto made = resetClientPassword(client, id, quiet());
    if (!made) {
      noticeFailure(ctx, made.error(), "Error al restablecer contraseña");
      return nothing();
    }
    ctx.notice(Notice::success(hasPortal(ctx) ? "Contraseña restablecida" : "Acceso al portal creado"));
    auto res = credentialsDialog(ctx, *made);
    res.trigger(kCustomersChanged);
    return res;
  });

  endpoint(engine, "POST", "/clientes/eliminar", "/clientes", [](Ctx& ctx, const session::SessionContext& s) {
    if (s.roleid < 5) return ctx.failure("No se pudo eliminar");
    auto client = ctx.service();
    auto removed = deleteClient(client, trimmed(param(ctx, "id")), quiet());
    if (!removed) {
      noticeFailure(ctx, removed.error(), "No se pudo eliminar");
      return nothing();
    }
    ctx.notice(Notice::success("Cliente eliminado"));
    auto res = nothing();
    res.trigger(kCustomersChanged);
    return res;
  });
}

}  // namespace qm::customers
