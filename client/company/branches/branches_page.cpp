#include "client/company/branches/branches_page.hpp"

#include "client/company/branches/branch_rules.hpp"
#include "client/company/company_ops.hpp"
#include "client/company/company_views.hpp"
#include "client/company/settings/settings_rules.hpp"
#include "client/core/shell/shell.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::company {

using nlohmann::json;

namespace {

constexpr const char* kScreen = "company/branches/branches";
constexpr const char* kList = "company/branches/branches_list";
constexpr const char* kDialog = "company/branches/branch_dialog";
constexpr const char* kForm = "company/branches/branch_form";
constexpr const char* kGuard = "/sucursales";

struct Loaded {
  json branches = json::array();
  json staff = json::array();
  std::optional<std::string> error;
};

// The branches and the employees, asked together; only the branches' failure is told.
Loaded load(Ctx& ctx, const session::SessionContext& s) {
  Loaded l;
  auto client = ctx.service();
  auto branches = getLocations(client, s.idempresa, quiet());
  if (branches) {
    l.branches = *branches;
  } else {
    const auto& e = branches.error();
    l.error =
        "Error al cargar sucursales: " + service::messageOr(e.json, e.message.empty() ? "Error de red" : e.message);
    ctx.notice(Notice::error(*l.error, "api-error"));
  }
  l.staff = getStaffs(client, quiet()).value_or(json::array());
  return l;
}

std::string employeeName(const json& staff, const std::string& id) {
  for (const auto& e : staff) {
    if (textOf(e, "id") != id) continue;
    auto name = textOf(e, "name");
    return name.empty() ? textOf(e, "username") : name;
  }
  return {};
}

json nullIfEmpty(const std::string& text) {
  return text.empty() ? json(nullptr) : json(text);
}

json cardModel(const json& row, const json& staff) {
  auto b = branchFromRow(row);
  std::vector<std::string> place;
  for (const auto* part : {&b.city, &b.region, &b.country})
    if (!trimmed(*part).empty()) place.push_back(*part);
  std::string placeText;
  for (const auto& p : place) placeText += (placeText.empty() ? "" : ", ") + p;
  std::string manager = textOf(row, "cash_master_username");
  if (manager.empty() && !b.cashMaster.empty()) manager = employeeName(staff, b.cashMaster);
  if (manager.empty() && !b.cashMaster.empty()) manager = "Empleado #" + b.cashMaster;
  bool main = b.codlocal == kMainEstablishment;
  Confirm remove{deleteBranchQuestion(b.ncomercial), "Eliminar sucursal", "Eliminar", "Cancelar", true};
  return {{"id", b.id},
          {"name", b.ncomercial},
          {"sunatText", "SUNAT " + b.codlocal},
          {"igvText", "IGV " + (b.taxid.empty() ? std::string("0") : b.taxid) + "%"},
          {"rucText", "RUC " + b.ruc},
          {"address", nullIfEmpty(b.address)},
          {"place", nullIfEmpty(placeText)},
          {"phone", nullIfEmpty(b.phone)},
          {"email", nullIfEmpty(b.email)},
          {"noContact", b.phone.empty() && b.email.empty()},
          {"cashShared", b.cashMode},
          {"manager", manager.empty() ? json(nullptr) : json("Encargado: " + manager)},
          {"isMain", main},
          {"editUrl", "/sucursales/editar?id=" + http::urlEncode(b.id)},
          {"seriesUrl", "/empresa/series?loc=" + http::urlEncode(b.id)},
          {"deleteVals", json{{"id", b.id}}.dump()},
          {"deleteConfirm", toJson(remove)},
          {"domId", domId("branch", b.id)}};
}

json listModel(const Loaded& l) {
  json cards = json::array();
  if (l.branches.is_array())
    for (const auto& row : l.branches)
      if (!textOf(row, "id").empty()) cards.push_back(cardModel(row, l.staff));
  return {{"branches", cards}, {"hasBranches", !cards.empty()}, {"countText", branchCountText(cards.size())}};
}

json formModel(const BranchForm& f, const json& staff, std::optional<std::string> error) {
  json employees = json::array();
  bool found = false;
  if (staff.is_array()) {
    for (const auto& e : staff) {
      auto id = textOf(e, "id");
      if (id.empty()) continue;
      auto name = textOf(e, "name").empty() ? textOf(e, "username") : textOf(e, "name");
      employees.push_back(
          {{"id", id}, {"name", name.empty() ? "Empleado #" + id : name}, {"selected", id == f.cashMaster}});
      found = found || id == f.cashMaster;
    }
  }
  if (!found && !f.cashMaster.empty())
    employees.push_back({{"id", f.cashMaster}, {"name", "Empleado #" + f.cashMaster}, {"selected", true}});
  bool editing = !f.id.empty();
  return {
      {"id", f.id},
      {"cname", f.cname},
      {"ruc", f.ruc},
      {"ncomercial", f.ncomercial},
      {"codlocal", f.codlocal},
      {"taxid", f.taxid},
      {"address", f.address},
      {"city", f.city},
      {"region", f.region},
      {"country", f.country},
      {"phone", f.phone},
      {"email", f.email},
      {"cashMode", f.cashMode},
      {"employees", employees},
      {"editing", editing},
      {"title", editing ? "Editar Sucursal" : "Nueva Sucursal"},
      {"subtitle", editing ? "Modificando: " + f.ncomercial : std::string("Completa los datos de la nueva sucursal")},
      {"submitLabel", editing ? "Guardar cambios" : "Crear sucursal"},
      {"error", error ? json(*error) : json(nullptr)}};
}

BranchForm postedBranch(const Ctx& ctx) {
  BranchForm f;
  f.id = trimmed(param(ctx, "id"));
  f.cname = param(ctx, "cname");
  f.ruc = param(ctx, "ruc");
  f.ncomercial = param(ctx, "ncomercial");
  f.codlocal = trimmed(param(ctx, "codlocal"));
  f.taxid = trimmed(param(ctx, "taxid"));
  f.address = param(ctx, "address");
  f.city = param(ctx, "city");
  f.region = param(ctx, "region");
  f.country = param(ctx, "country");
  f.phone = param(ctx, "phone");
  f.email = param(ctx, "email");
  f.cashMode = param(ctx, "cash_mode") == "1";
  f.cashMaster = trimmed(param(ctx, "cash_master"));
  return f;
}

json userLocation(const session::SessionContext& s) {
  return s.user.is_object() ? s.user.value("location", json::object()) : json::object();
}

http::Response listAnswer(Ctx& ctx, const session::SessionContext& s) {
  auto res = ctx.fragment(kList, listModel(load(ctx, s)));
  retarget(res, "#branches-list", "outerHTML");
  return res;
}

}  // namespace

void registerBranchesPage(Engine& engine) {
  shell::addScreen(engine, "/sucursales", [](Ctx& ctx) {
    auto s = sessionOf(ctx);
    return shell::page(ctx, kScreen, listModel(load(ctx, s)));
  });
  endpoint(engine, "GET", "/sucursales/lista", kGuard,
           [](Ctx& ctx, const session::SessionContext& s) { return ctx.fragment(kList, listModel(load(ctx, s))); });
  endpoint(engine, "GET", "/sucursales/nueva", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto l = load(ctx, s);
    return ctx.fragment(kDialog, formModel(newBranch(headOffice(l.branches, userLocation(s))), l.staff, std::nullopt));
  });
  endpoint(engine, "GET", "/sucursales/editar", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto l = load(ctx, s);
    auto id = param(ctx, "id");
    for (const auto& row : l.branches) {
      if (textOf(row, "id") != id) continue;
      auto form = branchFromRow(row);
      // The head office's name and RUC, as on a new branch.
      auto head = headOffice(l.branches, userLocation(s));
      if (form.cname.empty()) form.cname = head.cname;
      if (form.ruc.empty()) form.ruc = head.ruc;
      return ctx.fragment(kDialog, formModel(form, l.staff, std::nullopt));
    }
    if (!l.error) ctx.notice(Notice::error("Sucursal no encontrada", "api-error"));
    return nothing();
  });
  endpoint(engine, "POST", "/sucursales/guardar", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto form = postedBranch(ctx);
    auto client = ctx.service();
    auto staff = [&] { return getStaffs(client, quiet()).value_or(json::array()); };
    if (trimmed(form.ncomercial).empty())
      return ctx.fragment(kForm, formModel(form, staff(), "Ingresa el nombre del establecimiento"));
    auto saved = saveLocation(client, branchBody(form, headOffice(json::array(), userLocation(s))), quiet());
    if (!saved) return ctx.fragment(kForm, formModel(form, staff(), failureText(saved.error(), "Error al guardar")));
    ctx.notice(Notice::success(form.id.empty() ? "Sucursal creada" : "Sucursal actualizada"));
    auto res = listAnswer(ctx, s);
    res.trigger(kCloseDialog);
    return res;
  });
  endpoint(engine, "POST", "/sucursales/eliminar", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    auto client = ctx.service();
    auto removed = deleteLocation(client, param(ctx, "id"), quiet());
    if (removed)
      ctx.notice(Notice::success("Sucursal eliminada"));
    else
      noticeFailure(ctx, removed.error(), "No se pudo eliminar la sucursal");
    return listAnswer(ctx, s);
  });
}

}  // namespace qm::company
