#include "client/cash/cash_views.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "client/core/shell/access.hpp"

namespace qm::cash {

using nlohmann::json;

void endpoint(Engine& engine, const std::string& method, const std::string& pattern, std::string guardRoute,
              ScreenHandler handler) {
  engine.router().add(method, pattern, [guardRoute = std::move(guardRoute), handler = std::move(handler)](Ctx& ctx) {
    auto s = sessionOf(ctx);
    if (!s.signedIn()) return ctx.redirect("/login");
    if (s.loc.empty()) return ctx.redirect("/select-workspace");
    if (!guardRoute.empty()) {
      const auto* route = shell::findRoute(guardRoute);
      if (route && shell::guard(s, *route) == shell::Guard::ToStart) return ctx.redirect("/");
    }
    return handler(ctx, s);
  });
}

session::SessionContext sessionOf(Ctx& ctx) {
  return session::readSession(ctx.settings, ctx.isDesktop(), ctx.engine.serviceHub().lastReachable());
}

std::string param(const Ctx& ctx, std::string_view name) {
  auto v = ctx.req.isSafeMethod() ? ctx.req.queryParam(name) : ctx.req.formField(name);
  if (!v && !ctx.req.isSafeMethod()) v = ctx.req.queryParam(name);
  return v.value_or("");
}

int intParam(const Ctx& ctx, std::string_view name, int fallback) {
  auto text = param(ctx, name);
  if (text.empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v < -1000000 || v > 1000000) return fallback;
  return static_cast<int>(v);
}

json optional(std::string_view text) {
  if (text.empty()) return nullptr;
  return std::string(text);
}

std::string money(Decimal amount, std::string_view currency) {
  return formatMoney(amount, currency.empty() ? "S/" : currency);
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

void raise(http::Response& res, std::initializer_list<std::string_view> events, const std::string& header) {
  json trigger = json::object();
  if (auto existing = res.header(header)) {
    trigger = json::parse(*existing, nullptr, false);
    if (!trigger.is_object()) trigger = json::object();
  }
  for (auto e : events) trigger[std::string(e)] = true;
  // ASCII only: header values are read back as Latin-1 by the browser.
  res.setHeader(header, trigger.dump(-1, ' ', true));
}

http::Response nothing() {
  auto res = http::Response::html("");
  res.setHeader("HX-Reswap", "none");
  return res;
}

http::Response closeDialog(std::initializer_list<std::string_view> events) {
  auto res = nothing();
  raise(res, {kCloseDialog}, "HX-Trigger-After-Settle");
  if (events.size() > 0) raise(res, events, "HX-Trigger-After-Settle");
  return res;
}

void retarget(http::Response& res, std::string_view target, std::string_view swap) {
  res.setHeader("HX-Retarget", std::string(target));
  res.setHeader("HX-Reswap", std::string(swap));
}

namespace {
std::chrono::system_clock::time_point limaNow() {
  return std::chrono::system_clock::now() - std::chrono::hours(5);
}
}  // namespace

Day todayHere() {
  using namespace std::chrono;
  year_month_day d{floor<days>(limaNow())};
  return {static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
          static_cast<int>(static_cast<unsigned>(d.day()))};
}

Stamp nowHere() {
  using namespace std::chrono;
  auto now = limaNow();
  auto day = floor<days>(now);
  year_month_day date{day};
  hh_mm_ss clock{floor<seconds>(now - day)};
  auto text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                          clock.minutes().count(), clock.seconds().count());
  return readStamp(text).value_or(Stamp{});
}

}  // namespace qm::cash
