/*
 * Serves the dialog that moves the signed-in user to another company and branch, and the form that
 * registers a new company. The GET builds its view model from the stored session and the known
 * companies, with the query's choices taking precedence. The POST either closes the dialog for the
 * current workspace or calls switchCompany and asks the page to reload. The new-company form first
 * runs a RUC lookup that pre-fills its fields, then a create request, and then enters the new
 * company through switchCompany so the token, branch and record agree.
 */
#include "client/core/session/switcher/switcher_dialog.hpp"

#include "client/core/answers.hpp"
#include "client/core/engine.hpp"
#include "client/core/service/lookup_ops.hpp"
#include "client/core/session/session_ops.hpp"
#include "client/shared/documents.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::session {

using nlohmann::json;
using service::messageOr;

namespace {

// The first branch's trade name wins; the company's cname is used when there are no branches or
// that name is empty.
std::string tradeName(const json& company) {
  auto branches = companyBranches(company);
  auto trade = branches.empty() ? "" : textOf(branches[0], "ncomercial");
  return trade.empty() ? textOf(company, "cname") : trade;
}

// Returns a pointer into companies, valid only while that list lives; the first entry with the id
// wins.
const json* findCompany(const json& companies, const std::string& id) {
  for (const auto& c : companies)
    if (companyId(c) == id) return &c;
  return nullptr;
}

bool hasBranch(const json& company, const std::string& id) {
  for (const auto& b : companyBranches(company))
    if (textOf(b, "id") == id) return true;
  return false;
}

// companies is taken by value, so the pointers found in it stay valid for the whole function.
json switcherModel(Ctx& ctx, const SessionContext& session, json companies, std::string selectedCompany,
                   std::string selectedBranch) {
  // The current company and branch start selected; choosing a company selects its first branch.
  const json* current = findCompany(companies, session.idempresa);
  // When no entry matches the session's company, the first entry stands in as current.
  if (!current && !companies.empty()) current = &companies[0];
  if (selectedCompany.empty() && current) selectedCompany = companyId(*current);
  // An unknown chosen id falls back to the current company instead of showing none.
  const json* company = findCompany(companies, selectedCompany);
  if (!company && current) company = current;
  // Example: the session is at company 1, branch 1. A query with empresa_id 3, whose branches are
  // 7 and 8, and no loc_id selects branch 7. Back at company 1 with an unknown loc_id, branch 1 is
  // selected again. A company without branches leaves the branch empty.
  if (company && !hasBranch(*company, selectedBranch)) {
    auto branches = companyBranches(*company);
    selectedBranch = company == current && hasBranch(*company, session.loc) ? session.loc
                     : branches.empty()                                     ? ""
                                                                            : textOf(branches[0], "id");
  }
  json list = json::array();
  for (const auto& c : companies) {
    auto id = companyId(c);
    // The label is singular only for exactly one branch, e.g. "1 sede" but "2 sedes".
    auto count = companyBranches(c).size();
    list.push_back({{"id", id},
                    {"trade", tradeName(c)},
                    {"role", textOf(c, "role_name")},
                    {"ruc", textOf(c, "ruc")},
                    {"branchCount", std::to_string(count) + (count == 1 ? " sede" : " sedes")},
                    {"selected", company && id == companyId(*company)},
                    {"domId", domId("switch-company", id)}});
  }
  json branches = json::array();
  std::string branchName;
  if (company) {
    for (const auto& b : companyBranches(*company)) {
      auto bid = textOf(b, "id");
      // The branch name falls back to its trade name, and the label adds the local code in
      // parentheses when there is one.
      std::string name = textOf(b, "name").empty() ? textOf(b, "ncomercial") : textOf(b, "name");
      auto code = textOf(b, "codlocal");
      branches.push_back({{"id", bid},
                          {"label", code.empty() ? name : name + " (" + code + ")"},
                          {"selected", bid == selectedBranch}});
      if (bid == selectedBranch) branchName = name;
    }
  }
  // isCurrent holds only when both the company and the branch match the session.
  bool isCurrent = company && companyId(*company) == session.idempresa && selectedBranch == session.loc;
  return {{"active", "Activo: " + session.empresa + " · " + session.sede},
          {"companies", list},
          {"hasCompanies", !list.empty()},
          {"branches", branches},
          {"singleBranch", branches.size() == 1},
          {"branchLabel", branches.size() == 1 ? branches[0]["label"] : json("")},
          {"companyId", company ? companyId(*company) : ""},
          {"branchId", selectedBranch},
          {"summary", company ? tradeName(*company) + (branchName.empty() ? "" : " — " + branchName) : ""},
          {"isCurrent", isCurrent},
          {"csrf", ctx.csrfToken()}};
}

json newCompanyModel(Ctx& ctx, const http::Params& form) {
  // A field missing from the form reads as empty text.
  auto field = [&](const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  return {{"csrf", ctx.csrfToken()},     {"ruc", digitsOnly(field("ruc"), 11)},
          {"cname", field("cname")},     {"ncomercial", field("ncomercial")},
          {"address", field("address")}, {"phone", field("phone")},
          {"email", field("email")}};
}

}  // namespace

void registerSwitcherDialog(Engine& engine) {
  auto& r = engine.router();
  r.get("/empresa/cambiar", [](Ctx& ctx) {
    auto session = readSession(ctx.settings, ctx.isDesktop(), true);
    if (!session.signedIn()) return ctx.redirect("/login");
    auto client = ctx.service();
    json companies = knownCompanies(client, ctx.settings, session);
    auto model = switcherModel(ctx, session, companies, ctx.req.queryParam("empresa_id").value_or(""),
                               ctx.req.queryParam("loc_id").value_or(""));
    return ctx.fragment("core/session/switcher/switcher", model);
  });
  r.post("/empresa/cambiar", [](Ctx& ctx) {
    auto session = readSession(ctx.settings, ctx.isDesktop(), true);
    if (!session.signedIn()) return ctx.redirect("/login");
    auto company = ctx.req.formField("empresa_id").value_or("");
    auto branch = ctx.req.formField("loc_id").value_or("");
    // The current workspace: nothing to ask the service.
    if (company == session.idempresa && branch == session.loc) return closeDialog();
    auto client = ctx.service();
    auto switched = switchCompany(client, ctx.settings, company, branch);
    if (!switched) {
      // A notice is added only when none is queued yet, so an error already reported during the
      // request is not shown twice.
      if (ctx.notices.empty())
        ctx.notice(Notice::error(switched.error().empty() ? "Error al cambiar empresa" : switched.error()));
      return nothing();
    }
    // The session is read again so the notice names the new company and branch.
    auto now = readSession(ctx.settings, ctx.isDesktop(), true);
    // The page reloads: the notice waits for it.
    ctx.engine.keepForNextPage(ctx.settings.profile(),
                               {Notice::success("Cambiado a " + now.empresa + " — " + now.sede)});
    // HX-Refresh makes the browser reload the whole page, so the notice is kept for that next page
    // rather than rendered here.
    auto res = http::Response::html("");
    res.setHeader("HX-Refresh", "true");
    return res;
  });

  r.get("/empresa/nueva",
        [](Ctx& ctx) { return ctx.fragment("core/session/switcher/new_company", newCompanyModel(ctx, {})); });
  r.post("/empresa/nueva/buscar", [](Ctx& ctx) {
    auto model = newCompanyModel(ctx, ctx.req.form());
    std::string ruc = model["ruc"];
    // A RUC that does not come out as exactly 11 digits is refused before any request is made.
    if (ruc.size() != 11) {
      model["rucError"] = "El RUC debe tener 11 dígitos numéricos";
      return ctx.fragment("core/session/switcher/new_company", model);
    }
    auto client = ctx.service();
    service::RequestOptions quiet;
    quiet.skipErrorToast = true;
    auto found = service::buscarSunat(client, ruc, "6", quiet);
    if (!found) {
      model["rucError"] = messageOr(found.error().json, "Error al consultar SUNAT");
      return ctx.fragment("core/session/switcher/new_company", model);
    }
    auto company = service::readRucLookup(*found);
    if (!company) {
      model["rucError"] =
          company.error().empty() ? "No se encontraron datos en SUNAT para el RUC " + ruc : company.error();
      return ctx.fragment("core/session/switcher/new_company", model);
    }
    model["cname"] = company->legalName;
    model["ncomercial"] = company->tradeName;
    model["address"] = company->address;
    // When both telefono and phone are non-empty text, phone is applied last and wins; likewise
    // correo wins over email.
    for (const char* key : {"telefono", "phone"})
      if (found->contains(key) && (*found)[key].is_string() && !(*found)[key].get<std::string>().empty())
        model["phone"] = (*found)[key];
    for (const char* key : {"email", "correo"})
      if (found->contains(key) && (*found)[key].is_string() && !(*found)[key].get<std::string>().empty())
        model["email"] = (*found)[key];
    model["sunat"] = "SUNAT: " + company->estado + " · " + company->condicion;
    ctx.notice(Notice::success("SUNAT: " + company->legalName));
    return ctx.fragment("core/session/switcher/new_company", model);
  });
  r.post("/empresa/nueva", [](Ctx& ctx) {
    auto model = newCompanyModel(ctx, ctx.req.form());
    std::string ruc = model["ruc"];
    std::string cname = model["cname"];
    // Only one error is shown at a time: the RUC is checked first, and the name only when the RUC
    // passes. A name made only of spaces or tabs counts as empty.
    if (ruc.size() != 11)
      model["rucError"] = "El RUC debe tener 11 dígitos";
    else if (cname.find_first_not_of(" \t") == std::string::npos)
      model["nameError"] = "La Razón Social es requerida";
    if (model.contains("rucError") || model.contains("nameError"))
      return ctx.fragment("core/session/switcher/new_company", model);
    service::FormBody body;
    body.fields = {{"ruc", ruc},
                   {"cname", cname},
                   {"ncomercial", model["ncomercial"]},
                   {"address", model["address"]},
                   {"phone", model["phone"]},
                   {"email", model["email"]}};
    auto client = ctx.service();
    service::RequestOptions quiet;
    quiet.skipErrorToast = true;
    auto answer = client.post("/create_company", body, quiet);
    // On failure, a holds the error's JSON, so the service's message can still be shown.
    const json& a = answer ? answer->json : answer.error().json;
    // Success is code 201 or status "success"; a transport failure never counts.
    bool ok = answer && a.is_object() && (a.value("code", json()) == 201 || a.value("status", json()) == "success");
    if (!ok) {
      model["error"] = messageOr(a, answer ? "Error al crear empresa" : answer.error().message);
      return ctx.fragment("core/session/switcher/new_company", model);
    }
    // The answer's token belongs to the new company: storing it beside the old branch
    // would leave a session whose branch is not its company's. Enter the new company
    // properly instead, so token, branch and record agree.
    const json location = a.value("location", json());
    bool entered = false;
    // switchCompany runs only when the answer names a branch with a non-empty id.
    if (location.is_object() && !textOf(location, "id").empty()) {
      entered = switchCompany(client, ctx.settings, textOf(location, "idempresa"), textOf(location, "id")).has_value();
    }
    // The answer's token is stored on its own only when there is no location object at all; a
    // location without an id stores nothing.
    if (!entered && a.contains("token") && a["token"].is_string() && !a["token"].get<std::string>().empty() &&
        !location.is_object())
      ctx.settings.set(kToken, a["token"].get<std::string>());
    // The company list is refreshed in every success case so the switcher lists the new company.
    refreshCompanies(client, ctx.settings);
    ctx.notice(Notice::success("Empresa registrada correctamente"));
    return ctx.fragment("core/session/switcher/new_company",
                        {{"created", true}, {"createdText", "Se registró " + cname + " (RUC: " + ruc + ")"}});
  });
}

}  // namespace qm::session
