#include "client/company/settings/settings_page.hpp"

#include <algorithm>

#include "client/company/company_ops.hpp"
#include "client/company/company_views.hpp"
#include "client/company/sales_plan/sales_plan_editor.hpp"
#include "client/company/series/series_panel.hpp"
#include "client/company/settings/settings_rules.hpp"
#include "client/core/service/service_root.hpp"
#include "client/core/service/transport.hpp"
#include "client/core/session/session_ops.hpp"
#include "client/core/shell/shell.hpp"
#include "client/core/store/local_store.hpp"
#include "client/shared/base64.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::company {

using nlohmann::json;

namespace {

constexpr const char* kScreen = "company/settings/company";
constexpr const char* kForm = "company/settings/company_form";
constexpr const char* kIdentity = "company/settings/company_identity";
constexpr const char* kAddress = "company/settings/company_address";
constexpr const char* kTax = "company/settings/company_tax";
constexpr const char* kSunatField = "company/settings/company_sunat_field";
constexpr const char* kSunatResults = "company/settings/company_sunat_results";
constexpr const char* kGuard = "/empresa";
constexpr const char* kUploadNotice = "company-upload";
// The desktop's copy lacks the credentials and the cash settings, and nothing queues a change of
// the settings: without the service the form is only shown.
constexpr const char* kOfflineText =
    "Sin conexión: los datos de la empresa se muestran en modo de solo lectura y no se pueden guardar hasta "
    "recuperar la conexión.";

// Where the three ubigeo selectors stand.
struct UbigeoChoice {
  std::string department, province, district;
};

UbigeoChoice postedChoice(const Ctx& ctx) {
  return {param(ctx, "ubigeo_depa"), param(ctx, "ubigeo_prov"), param(ctx, "ubigeo_dist")};
}

std::string chosenBranch(const Ctx& ctx, const session::SessionContext& s) {
  auto loc = trimmed(param(ctx, "loc"));
  return loc.empty() ? s.loc : loc;
}

// A refusal inside a successful HTTP answer (`code` other than 200/201, or `status` "error").
std::optional<std::string> refusalOf(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto code = answer.value("code", json());
  bool refused = (code.is_number() && code != 200 && code != 201) || answer.value("status", json()) == "error";
  if (!refused) return std::nullopt;
  return service::messageOr(answer, "");
}

// The six-digit code's department and province.
UbigeoChoice choiceOfCode(service::ServiceClient& client, const std::string& code) {
  if (code.size() != 6) return {};
  auto detail = getUbigeoDetail(client, code, quiet());
  if (!detail) return {};
  return {textOf(*detail, "iddepa"), textOf(*detail, "idprov"), ""};
}

json placeOptions(const std::vector<Place>& places, const std::string& selected, bool withCode) {
  json out = json::array();
  for (const auto& p : places)
    out.push_back({{"id", p.id},
                   {"label", withCode && !p.code.empty() ? p.name + " (" + p.code + ")" : p.name},
                   {"selected", p.id == selected}});
  return out;
}

// The selectors' lists; a district not chosen yet is found by the code when there is one.
json addressLists(service::ServiceClient& client, UbigeoChoice choice, const std::string& code) {
  auto departments = readDepartments(getDepartamentos(client, quiet()).value_or(json::array()));
  std::vector<Place> provinces, districts;
  if (!choice.department.empty())
    provinces = readProvinces(getProvincias(client, choice.department, quiet()).value_or(json::array()));
  if (!choice.province.empty())
    districts = readDistricts(getCiudades(client, choice.province, quiet()).value_or(json::array()));
  if (choice.district.empty() && !code.empty()) {
    auto found = std::find_if(districts.begin(), districts.end(), [&](const Place& p) { return p.code == code; });
    if (found != districts.end()) choice.district = found->id;
  }
  return {{"departments", placeOptions(departments, choice.department, false)},
          {"provinces", placeOptions(provinces, choice.province, false)},
          {"districts", placeOptions(districts, choice.district, true)},
          {"hasDepartment", !choice.department.empty()},
          {"hasProvince", !choice.province.empty()}};
}

std::string initialOf(const std::string& name) {
  if (name.empty()) return "E";
  auto first = static_cast<unsigned char>(name[0]);
  if (first < 0x80) return std::string(1, static_cast<char>(std::toupper(first)));
  size_t len = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : 4;
  return name.substr(0, len);
}

// What every part of the form needs: the fields, the branch, the flags of this user and place.
json baseModel(const session::SessionContext& s, const std::string& loc, const SettingsForm& form, bool offline) {
  json m = settingsModel(form);
  m["loc"] = loc;
  m["offline"] = offline;
  m["online"] = !offline;
  m["canDownload"] = s.roleid >= 7 && !offline;
  m["downloadUrl"] = "/empresa/credenciales?loc=" + http::urlEncode(loc) + "&ruc=" + http::urlEncode(form.ruc);
  auto logo = logoAddress(form.logo);
  m["logoUrl"] = logo.empty() ? json(nullptr) : json(logo);
  m["logoInitial"] = initialOf(form.cname);
  return m;
}

json branchOptions(Ctx& ctx, const session::SessionContext& s, const std::string& loc) {
  json list = json::array();
  if (auto* offline = offlineStore(ctx, s)) {
    list = localRows(*offline, "SELECT id, name FROM locations ORDER BY id");
  } else {
    auto client = ctx.service();
    list = getLocations(client, s.idempresa, quiet()).value_or(json::array());
  }
  json options = json::array();
  for (const auto& b : list) {
    auto id = textOf(b, "id");
    if (id.empty()) continue;
    auto name = textOf(b, "name").empty() ? textOf(b, "ncomercial") : textOf(b, "name");
    auto code = textOf(b, "codlocal");
    options.push_back({{"id", id}, {"label", code.empty() ? name : name + " (" + code + ")"}, {"selected", id == loc}});
  }
  if (options.empty()) options.push_back({{"id", loc}, {"label", "Sucursal Principal"}, {"selected", true}});
  return options;
}

json employeeOptions(Ctx& ctx, const std::string& loc, const std::string& selected) {
  auto client = ctx.service();
  auto staff = getStaffs(client, quiet()).value_or(json::array());
  json options = json::array();
  bool found = false;
  for (const auto& e : branchEmployees(staff, loc)) {
    options.push_back({{"id", e.id}, {"name", e.name}, {"selected", e.id == selected}});
    found = found || e.id == selected;
  }
  // A manager the list does not show stays chosen rather than being dropped on save.
  if (!found && !selected.empty())
    options.push_back({{"id", selected}, {"name", "Empleado #" + selected}, {"selected", true}});
  return options;
}

// The whole form with every list it shows, and the values it was filled with (`loaded`).
json formModel(Ctx& ctx, const session::SessionContext& s, const std::string& loc, const SettingsForm& form,
               const SettingsForm& loaded, UbigeoChoice choice) {
  bool offline = offlineStore(ctx, s) != nullptr;
  json m = baseModel(s, loc, form, offline);
  m["loaded"] = loadedValues(loaded);
  if (!offline) {
    m["employees"] = employeeOptions(ctx, loc, form.cashMaster);
    auto client = ctx.service();
    if (choice.department.empty()) choice = choiceOfCode(client, form.ubigeo);
    m.update(addressLists(client, choice, form.ubigeo));
  }
  return m;
}

// The stored settings of a branch: the service's, or offline the local copy.
std::optional<SettingsForm> loadForm(Ctx& ctx, const session::SessionContext& s, const std::string& loc) {
  if (auto* offline = offlineStore(ctx, s)) {
    auto rows = localRows(*offline, "SELECT * FROM company_info ORDER BY rowid LIMIT 1");
    return rows.empty() ? SettingsForm{} : formFromCompanyInfo(rows[0]);
  }
  auto client = ctx.service();
  auto data = getSettings(client, loc, quiet());
  if (!data) {
    noticeFailure(ctx, data.error(), "Error al cargar configuración");
    return std::nullopt;
  }
  return formFromSettings(*data);
}

json screenModel(Ctx& ctx, const session::SessionContext& s, const std::string& loc, const std::string& tab) {
  bool planner = mayPlanSales(s);
  bool plan = planner && tab == "plan";
  auto offline = offlineStore(ctx, s) != nullptr;
  auto settingsUrl = "/empresa?loc=" + http::urlEncode(loc);
  auto planUrl = "/empresa?tab=plan&loc=" + http::urlEncode(loc);
  json m{{"loc", loc},
         {"tab", plan ? "plan" : ""},
         {"planner", planner},
         {"isPlan", plan},
         {"isSettings", !plan},
         {"offline", offline},
         {"offlineText", kOfflineText},
         {"branches", branchOptions(ctx, s, loc)},
         {"settingsUrl", settingsUrl},
         {"planUrl", planUrl},
         {"reloadUrl", plan ? planUrl : settingsUrl}};
  if (plan) {
    m["plan"] = salesPlanModel(ctx, loc);
  } else {
    auto form = loadForm(ctx, s, loc).value_or(SettingsForm{});
    m["form"] = formModel(ctx, s, loc, form, form, {});
    m["series"] = seriesPanelModel(ctx, s, loc);
  }
  return m;
}

// The form as the service now has it (after a save or an upload); when it cannot be read, what was
// typed, with `held` as what the service holds.
http::Response reloadedForm(Ctx& ctx, const session::SessionContext& s, const std::string& loc, SettingsForm typed,
                            const SettingsForm& held) {
  auto fresh = loadForm(ctx, s, loc);
  if (!fresh) {
    // What was typed is kept; secrets just saved are stored ones now.
    for (auto [value, has] :
         {std::pair{&typed.clavesol, &typed.hasClavesol}, std::pair{&typed.passwordPfx, &typed.hasPassword},
          std::pair{&typed.greClientSecret, &typed.hasGreSecret}, std::pair{&typed.grePassword, &typed.hasGrePassword},
          std::pair{&typed.decolectaToken, &typed.hasDecolectaToken}}) {
      *has = *has || !value->empty();
      value->clear();
    }
  }
  auto res = ctx.fragment(kForm, formModel(ctx, s, loc, fresh.value_or(typed), fresh.value_or(held), {}));
  retarget(res, "#company-form", "outerHTML");
  return res;
}

http::Response saveSettings(Ctx& ctx, const session::SessionContext& s) {
  if (offlineStore(ctx, s)) {
    // What was typed stays on the page, to be saved once the service answers.
    ctx.notice(Notice::error(kOfflineText, "api-error"));
    return nothing();
  }
  auto loc = chosenBranch(ctx, s);
  const auto posted = ctx.req.form();
  auto form = formFromPosted(posted);
  auto loaded = loadedFromPosted(posted);
  auto client = ctx.service();
  auto saved = updateSettings(client, settingsBody(form, loaded, loc), quiet());
  std::optional<std::string> refused;
  if (!saved)
    refused = failureText(saved.error(), "Error al guardar configuración");
  else if (auto r = refusalOf(*saved))
    refused = r->empty() ? "Error al guardar configuración" : *r;
  if (refused) {
    ctx.notice(Notice::error(*refused, "api-error"));
    return ctx.fragment(kForm, formModel(ctx, s, loc, form, loaded, postedChoice(ctx)));
  }
  ctx.notice(Notice::success("Configuración de la empresa guardada con éxito"));
  // Every reader of the tax defaults reads them again.
  session::refreshConfig(ctx.settings);
  return reloadedForm(ctx, s, loc, form, form);
}

http::Response lookUpRuc(Ctx& ctx, const session::SessionContext& s) {
  auto loc = chosenBranch(ctx, s);
  auto form = formFromPosted(ctx.req.form());
  if (form.ruc.size() != 11) return nothing();
  auto client = ctx.service();
  auto answer = lookupRuc(client, form.ruc, loc, quiet());
  if (!answer) {
    noticeFailure(ctx, answer.error(), "Error al consultar el RUC en SUNAT");
    return nothing();
  }
  auto filled = applyRucLookup(form, *answer, form.ruc);
  if (!filled) {
    ctx.notice(Notice::error(filled.error()));
    return nothing();
  }
  ctx.notice(Notice::success("Formulario autocompletado: " + filled->name));
  auto choice = filled->form.ubigeo.size() == 6 && filled->form.ubigeo != form.ubigeo
                    ? choiceOfCode(client, filled->form.ubigeo)
                    : postedChoice(ctx);
  json m = baseModel(s, loc, filled->form, false);
  m.update(addressLists(client, choice, filled->form.ubigeo));
  auto identity = ctx.engine.renderer().render(kIdentity, m);
  m["oob"] = true;
  auto address = ctx.engine.renderer().render(kAddress, m);
  if (!identity || !address) return ctx.failure("No se pudo mostrar la pantalla.", 500);
  return http::Response::html(*identity + *address);
}

http::Response changeUbigeo(Ctx& ctx, const session::SessionContext& s) {
  auto loc = chosenBranch(ctx, s);
  auto form = formFromPosted(ctx.req.form());
  auto choice = postedChoice(ctx);
  auto client = ctx.service();
  auto change = param(ctx, "cambio");
  if (change == "depa") {
    choice.province.clear();
    choice.district.clear();
  } else if (change == "prov") {
    choice.district.clear();
  } else if (change == "dist" && !choice.province.empty()) {
    // Choosing a district sets the code and the city.
    auto districts = readDistricts(getCiudades(client, choice.province, quiet()).value_or(json::array()));
    for (const auto& d : districts) {
      if (d.id != choice.district) continue;
      form.ubigeo = digitsOnly(d.code, 6);
      form.city = d.name;
    }
  } else if (change == "codigo") {
    choice = choiceOfCode(client, form.ubigeo);
  }
  json m = baseModel(s, loc, form, false);
  m.update(addressLists(client, choice, form.ubigeo));
  return ctx.fragment(kAddress, m);
}

http::Response searchSunat(Ctx& ctx, const session::SessionContext&) {
  auto text = trimmed(param(ctx, "codigosunat"));
  json model{{"searched", false}, {"results", json::array()}, {"hasResults", false}};
  if (charCount(text) < 2) return ctx.fragment(kSunatResults, model);
  auto client = ctx.service();
  auto found = searchSunatProducts(client, text, quiet()).value_or(json::array());
  json results = json::array();
  for (const auto& r : found) {
    auto id = textOf(r, "idclase");
    if (id.empty()) continue;
    results.push_back({{"idclase", id},
                       {"clase", textOf(r, "clase")},
                       {"group", textOf(r, "familia") + " · " + textOf(r, "segmento")},
                       {"pickUrl", "/empresa/sunat-elegir?codigo=" + http::urlEncode(id)}});
  }
  model["searched"] = true;
  model["hasResults"] = !results.empty();
  model["results"] = std::move(results);
  return ctx.fragment(kSunatResults, model);
}

bool endsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  auto end = text.substr(text.size() - tail.size());
  return std::equal(end.begin(), end.end(), tail.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

http::Response uploadFile(Ctx& ctx, const session::SessionContext& s) {
  auto loc = chosenBranch(ctx, s);
  auto type = param(ctx, "upload_type");
  auto name = param(ctx, "file_name");
  auto contentType = param(ctx, "file_type");
  auto bytes = base64Decode(param(ctx, "file_data"));
  auto refuse = [&](std::string message) {
    ctx.notice(Notice::error(std::move(message), kUploadNotice));
    return nothing();
  };
  if ((type != "logo" && type != "cert") || !bytes || bytes->empty()) return refuse("Error al subir archivo");
  if (type == "cert" && !endsWithNoCase(name, ".pfx") && !endsWithNoCase(name, ".p12"))
    return refuse("Selecciona un archivo .pfx o .p12");
  if (type == "logo" && !contentType.starts_with("image/")) return refuse("Selecciona una imagen para el logo");
  const auto posted = ctx.req.form();
  auto form = formFromPosted(posted);
  std::optional<std::string> password;
  if (type == "cert") password = form.passwordPfx;  // blank: the stored one
  auto client = ctx.service();
  auto answer = uploadSettingsFile(client, type, {name, contentType, std::move(*bytes)}, password, loc, quiet());
  if (!answer) return refuse(failureText(answer.error(), "Error al subir archivo"));
  if (auto refused = refusalOf(*answer)) return refuse(refused->empty() ? "Error al subir archivo" : *refused);
  ctx.notice(Notice::success(service::messageOr(*answer, "Archivo subido con éxito"), kUploadNotice));
  if (type == "logo") session::refreshConfig(ctx.settings);
  return reloadedForm(ctx, s, loc, form, loadedFromPosted(posted));
}

http::Response downloadCredentials(Ctx& ctx, const session::SessionContext& s) {
  auto loc = digitsOnly(chosenBranch(ctx, s));
  auto back = "/empresa?loc=" + http::urlEncode(loc);
  if (s.roleid < 7 || loc.empty()) {
    ctx.notice(Notice::error("Error al descargar credenciales"));
    return ctx.redirect(back);
  }
  auto client = ctx.service();
  auto file = downloadSettingsCredentials(client, loc, quiet());
  if (!file || file->body.empty()) {
    ctx.notice(Notice::error(file ? "Error al descargar credenciales"
                                  : failureText(file.error(), "Error al descargar credenciales")));
    return ctx.redirect(back);
  }
  auto ruc = digitsOnly(param(ctx, "ruc"), 11);
  http::Response res;
  res.body = std::move(file->body);
  res.setHeader("Content-Type", "application/zip");
  res.setHeader("Content-Disposition", "attachment; filename=\"credenciales_" + (ruc.empty() ? loc : ruc) + ".zip\"");
  res.setHeader("Cache-Control", "no-store");
  return res;
}

http::Response testGre(Ctx& ctx, const session::SessionContext& s) {
  auto form = formFromPosted(ctx.req.form());
  bool complete = !trimmed(form.greClientId).empty() && !trimmed(form.greUsername).empty() &&
                  (!form.greClientSecret.empty() || form.hasGreSecret) &&
                  (!form.grePassword.empty() || form.hasGrePassword);
  if (!complete) {
    ctx.notice(Notice::error("Completa Client ID, Secret, Usuario SOL y Clave SOL para probar"));
    return nothing();
  }
  auto client = ctx.service();
  auto answer =
      testGreApi(client, {trimmed(form.greClientId), form.greClientSecret, trimmed(form.greUsername), form.grePassword},
                 chosenBranch(ctx, s), quiet());
  if (!answer)
    noticeFailure(ctx, answer.error(), "Error en la prueba de conexión GRE");
  else if (auto refused = refusalOf(*answer))
    ctx.notice(Notice::error(refused->empty() ? "Error en la prueba de conexión GRE" : *refused));
  else
    ctx.notice(Notice::success(service::messageOr(*answer, "Conexión GRE SUNAT exitosa")));
  return nothing();
}

// The logo through the engine: the page only shows images of its own origin.
http::Response companyLogo(Ctx& ctx, const session::SessionContext&) {
  auto name = param(ctx, "name");
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos)
    return http::Response::text("", 404);
  auto images = service::productImageUrl(ctx.service().apiRoot());  // ".../userfiles/product/"
  service::WireRequest wire;
  wire.url = images.substr(0, images.size() - std::string_view("product/").size()) + "company/" + http::urlEncode(name);
  wire.timeoutMs = 10000;
  auto got = service::perform(wire);
  if (!got || got->status != 200) return http::Response::text("", 404);
  auto type = got->headers.count("Content-Type") ? got->headers.at("Content-Type") : std::string();
  if (!type.starts_with("image/")) return http::Response::text("", 404);
  http::Response res;
  res.body = std::move(got->body);
  res.setHeader("Content-Type", type);
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.setHeader("Cache-Control", "private, max-age=300");
  return res;
}

}  // namespace

void registerSettingsPage(Engine& engine) {
  registerSeriesPanel(engine);
  registerSalesPlanEditor(engine);
  shell::addScreen(engine, "/empresa", [](Ctx& ctx) {
    auto s = sessionOf(ctx);
    return shell::page(ctx, kScreen, screenModel(ctx, s, chosenBranch(ctx, s), param(ctx, "tab")));
  });
  endpoint(engine, "POST", "/empresa/guardar", kGuard, saveSettings);
  endpoint(engine, "POST", "/empresa/ruc", kGuard, lookUpRuc);
  endpoint(engine, "POST", "/empresa/ubigeo", kGuard, changeUbigeo);
  endpoint(engine, "POST", "/empresa/igv", kGuard, [](Ctx& ctx, const session::SessionContext& s) {
    // The affectation chosen sets its rate (formFromPosted pairs them).
    auto form = formFromPosted(ctx.req.form());
    return ctx.fragment(kTax, baseModel(s, chosenBranch(ctx, s), form, false));
  });
  endpoint(engine, "GET", "/empresa/sunat-buscar", kGuard, searchSunat);
  endpoint(engine, "GET", "/empresa/sunat-elegir", kGuard, [](Ctx& ctx, const session::SessionContext&) {
    return ctx.fragment(kSunatField, {{"codigosunat", trimmed(param(ctx, "codigo"))}});
  });
  endpoint(engine, "POST", "/empresa/archivo", kGuard, uploadFile);
  endpoint(engine, "GET", "/empresa/credenciales", kGuard, downloadCredentials);
  endpoint(engine, "POST", "/empresa/probar-gre", kGuard, testGre);
  endpoint(engine, "GET", "/empresa/logo", kGuard, companyLogo);
}

}  // namespace qm::company
