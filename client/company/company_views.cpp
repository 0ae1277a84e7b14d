#include "client/company/company_views.hpp"

#include "client/core/shell/access.hpp"
#include "client/core/store/local_store.hpp"

namespace qm::company {

using nlohmann::json;

void endpoint(Engine& engine, const std::string& method, const std::string& pattern, std::string guardRoute,
              ScreenHandler handler) {
  engine.router().add(method, pattern, [guardRoute = std::move(guardRoute), handler = std::move(handler)](Ctx& ctx) {
    auto s = sessionOf(ctx);
    if (!s.signedIn()) return ctx.redirect("/login");
    if (s.loc.empty()) return ctx.redirect("/select-workspace");
    if (const auto* route = shell::findRoute(guardRoute); route && shell::guard(s, *route) == shell::Guard::ToStart)
      return ctx.redirect("/");
    return handler(ctx, s);
  });
}

json localRows(store::LocalStore& store, std::string_view sql) {
  auto rows = store.port().select(sql, json::array());
  return rows && rows->is_array() ? *rows : json::array();
}

bool mayPlanSales(const session::SessionContext& s) {
  if (s.roleid >= 5) return true;
  for (const auto& company : s.companies) {
    if (session::companyId(company) != s.idempresa) continue;
    const auto owner = company.value("is_owner", json());
    return owner == 1 || owner == true || owner == "1";
  }
  return false;
}

service::RequestOptions quiet() {
  service::RequestOptions o;
  o.skipErrorToast = true;
  return o;
}

std::string failureText(const service::ServiceError& error, std::string_view fallback) {
  return service::messageOr(error.json, std::string(fallback));
}

void noticeFailure(Ctx& ctx, const service::ServiceError& error, std::string_view fallback) {
  if (error.cancelled) return;
  ctx.notice(Notice::error(failureText(error, fallback), "api-error"));
}

http::Response nothing() {
  auto res = http::Response::html("");
  res.setHeader("HX-Reswap", "none");
  return res;
}

void raise(http::Response& res, std::initializer_list<std::string_view> events) {
  json trigger = json::object();
  if (auto existing = res.header("HX-Trigger")) {
    trigger = json::parse(*existing, nullptr, false);
    if (!trigger.is_object()) trigger = json::object();
  }
  for (auto e : events) trigger[std::string(e)] = true;
  res.setHeader("HX-Trigger", trigger.dump(-1, ' ', true));
}

void retarget(http::Response& res, std::string_view target, std::string_view swap) {
  res.setHeader("HX-Retarget", std::string(target));
  res.setHeader("HX-Reswap", std::string(swap));
}

void closeDialog(http::Response& res) {
  raise(res, {"qm:close-dialog"});
}

std::string logoAddress(std::string_view logo) {
  if (logo.empty()) return {};
  if (logo.starts_with("http://") || logo.starts_with("https://")) return std::string(logo);
  return "/empresa/logo?name=" + http::urlEncode(logo);
}

}  // namespace qm::company
