#include "client/core/shell/screen_endpoint.hpp"

#include <cstdlib>

#include "client/core/shell/access.hpp"

namespace qm::shell {

using nlohmann::json;

void endpoint(Engine& engine, const std::string& method, const std::string& pattern, std::string guardRoute,
              ScreenHandler handler) {
  engine.router().add(method, pattern, [guardRoute = std::move(guardRoute), handler = std::move(handler)](Ctx& ctx) {
    auto s = sessionOf(ctx);
    if (!s.signedIn()) return ctx.redirect("/login");
    if (s.loc.empty()) return ctx.redirect("/select-workspace");
    if (!guardRoute.empty()) {
      const auto* route = findRoute(guardRoute);
      if (route && guard(s, *route) == Guard::ToStart) return ctx.redirect("/");
    }
    return handler(ctx, s);
  });
}

session::SessionContext sessionOf(Ctx& ctx) {
  return session::readSession(ctx.settings, ctx.isDesktop(), ctx.engine.serviceHub().lastReachable());
}

store::LocalStore* offlineStore(Ctx& ctx, const session::SessionContext& s) {
  if (!s.isDesktop || s.isOnline) return nullptr;
  return ctx.engine.localStore();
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

}  // namespace qm::shell
