/*
 * Serves the workspace picker. GET checks the signed-in session, loads the known companies and
 * filters them by the q search text. It renders the whole page, or only the list fragment when the
 * search box asks for it through htmx. listModel turns each company and its branches into a card
 * with display fallbacks, matches decides which companies pass the search, and folded brings both
 * sides of the search to the same letter case. POST hands the chosen company and branch ids to
 * switchCompany and goes to "/" on success; on failure it adds a notice unless one is already
 * shown.
 */
#include "client/core/session/workspace/workspace_page.hpp"

#include <algorithm>

#include "client/core/answers.hpp"
#include "client/core/engine.hpp"
#include "client/core/service/service_root.hpp"
#include "client/core/session/session_ops.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/text.hpp"

namespace qm::session {

using nlohmann::json;
using service::messageOr;

namespace {

// Case-insensitive for ASCII and the Spanish accented capitals.
std::string folded(std::string s) {
  // Each of these capitals and its lower case take two bytes in UTF-8, so replacing two bytes in
  // place keeps the length and every later position; ASCII lowering follows, so "ÁREA" ends as
  // "área".
  static const std::pair<const char*, const char*> kPairs[] = {{"Á", "á"}, {"É", "é"}, {"Í", "í"}, {"Ó", "ó"},
                                                               {"Ú", "ú"}, {"Ñ", "ñ"}, {"Ü", "ü"}};
  for (const auto& [upper, lower] : kPairs)
    for (size_t pos = s.find(upper); pos != std::string::npos; pos = s.find(upper, pos)) s.replace(pos, 2, lower);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// An empty logo name gives an empty URL, so the card gets no logo. Absolute http(s) URLs pass
// through unchanged. A bare file name is url-encoded and placed beside the product image folder by
// swapping its trailing "product/" for "company/", e.g. "logo.png" becomes
// ".../userfiles/company/logo.png".
std::string logoUrl(const std::string& apiRoot, const std::string& logo) {
  if (logo.empty()) return {};
  if (logo.starts_with("http://") || logo.starts_with("https://")) return logo;
  auto images = service::productImageUrl(apiRoot);  // ".../userfiles/product/"
  return images.substr(0, images.size() - std::string("product/").size()) + "company/" + http::urlEncode(logo);
}

// The needle must already be folded; only the haystack is folded here. An empty needle matches
// every company. The legal name, RUC and first branch's trade name are checked first, then each
// branch's name, trade name and address, so one matching branch is enough to show the company.
bool matches(const json& company, const std::string& needle) {
  if (needle.empty()) return true;
  auto has = [&](const std::string& s) { return folded(s).find(needle) != std::string::npos; };
  auto branches = companyBranches(company);
  std::string trade = branches.empty() ? "" : textOf(branches[0], "ncomercial");
  if (has(textOf(company, "cname")) || has(trade) || has(textOf(company, "ruc"))) return true;
  for (const auto& b : branches)
    if (has(textOf(b, "name")) || has(textOf(b, "ncomercial")) || has(textOf(b, "address"))) return true;
  return false;
}

// Names fall back in steps: the legal name to "Sin razón social", the trade name to the legal
// name, and a branch name to its trade name and then to "Sede #" plus its id. Only the first
// branch supplies the trade name and the logo.
json listModel(Ctx& ctx, const json& companies, const std::string& search) {
  auto apiRoot = ctx.service().apiRoot();
  auto needle = folded(search);
  json cards = json::array();
  for (const auto& c : companies) {
    if (!matches(c, needle)) continue;
    auto id = companyId(c);
    auto branches = companyBranches(c);
    std::string legal = textOf(c, "cname").empty() ? "Sin razón social" : textOf(c, "cname");
    std::string trade =
        branches.empty() || textOf(branches[0], "ncomercial").empty() ? legal : textOf(branches[0], "ncomercial");
    json rows = json::array();
    for (const auto& b : branches) {
      auto bid = textOf(b, "id");
      std::string name = !textOf(b, "name").empty()         ? textOf(b, "name")
                         : !textOf(b, "ncomercial").empty() ? textOf(b, "ncomercial")
                                                            : "Sede #" + bid;
      // Each row also carries its company id, and domId builds the row's element id from both ids.
      rows.push_back({{"id", bid},
                      {"name", name},
                      {"address", textOf(b, "address")},
                      {"companyId", id},
                      {"domId", domId("workspace", id, bid)}});
    }
    // showTrade is false when the trade name fell back to the legal name. branchCount uses the
    // singular only for one row, so 1 gives "1 sede disponible" and 3 gives "3 sedes disponibles".
    // open is true only when the unfiltered list holds exactly one company.
    json card{
        {"id", id},
        {"legal", legal},
        {"trade", trade},
        {"showTrade", trade != legal},
        {"ruc", textOf(c, "ruc")},
        {"initial", legal.substr(0, 1)},
        {"branches", rows},
        {"hasBranches", !rows.empty()},
        {"branchCount", std::to_string(rows.size()) + (rows.size() == 1 ? " sede disponible" : " sedes disponibles")},
        {"open", companies.size() == 1},
        {"domId", domId("company", id)}};
    auto logo = logoUrl(apiRoot, branches.empty() ? "" : textOf(branches[0], "logo"));
    if (!logo.empty()) card["logo"] = logo;
    cards.push_back(card);
  }
  json model{{"cards", cards}, {"csrf", ctx.csrfToken()}};
  // noCompanies means nothing was loaded at all; noResults means companies exist but the search
  // filtered out every one.
  if (companies.empty())
    model["noCompanies"] = true;
  else if (cards.empty())
    model["noResults"] = true;
  return model;
}

}  // namespace

void registerWorkspacePage(Engine& engine) {
  auto& r = engine.router();
  r.get("/select-workspace", [](Ctx& ctx) {
    auto session = readSession(ctx.settings, ctx.isDesktop(), true);
    if (!session.signedIn()) return ctx.redirect("/login");
    auto client = ctx.service();
    json companies = knownCompanies(client, ctx.settings, session);
    // A missing q parameter means no filter, since an empty needle matches everything.
    auto search = ctx.req.queryParam("q").value_or("");
    auto model = listModel(ctx, companies, search);
    // The search box asks for the list alone.
    if (ctx.req.isHtmx() && ctx.req.header("HX-Target").value_or("") == "workspace-list")
      return ctx.fragment("core/session/workspace/workspace_list", model);
    const auto& user = session.user;
    // The greeting prefers the display name, then the username, then the generic "Usuario".
    std::string name = textOf(user, "name").empty()
                           ? (textOf(user, "username").empty() ? "Usuario" : textOf(user, "username"))
                           : textOf(user, "name");
    model["welcome"] = "Bienvenido, " + name;
    model["search"] = search;
    // The search box is offered only when there is more than one company to choose between.
    model["searchable"] = companies.size() > 1;
    return ctx.page("core/session/workspace/workspace", model, "Selecciona tu espacio de trabajo");
  });
  r.post("/select-workspace", [](Ctx& ctx) {
    if (!readSession(ctx.settings, ctx.isDesktop(), true).signedIn()) return ctx.redirect("/login");
    // Missing form fields reach switchCompany as empty strings; on failure its error text, when
    // not empty, becomes the notice.
    auto company = ctx.req.formField("empresa_id").value_or("");
    auto branch = ctx.req.formField("loc_id").value_or("");
    auto client = ctx.service();
    auto switched = switchCompany(client, ctx.settings, company, branch);
    if (!switched) {
      // The service client already showed its notice for a failed call; a refusal in
      // the answer itself is told here.
      bool shown =
          std::any_of(ctx.notices.begin(), ctx.notices.end(), [](const Notice& n) { return n.id == "api-error"; });
      if (!shown)
        ctx.notice(Notice::error(switched.error().empty() ? "No se pudo seleccionar la sede" : switched.error()));
      // A plain form post is redirected back to the picker; an htmx post gets nothing() instead of
      // a redirect.
      if (!ctx.req.isHtmx()) return ctx.redirect("/select-workspace");
      return nothing();
    }
    return ctx.redirect("/");
  });
}

}  // namespace qm::session
