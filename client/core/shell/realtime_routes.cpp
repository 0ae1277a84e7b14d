// The realtime channel as the pages see it: an event stream in the browser (the desktop host
// delivers the same events through its bridge), chat signals going out, and the push
// subscription handed to the service with the session's token.
#include <nlohmann/json.hpp>

#include "client/core/answers.hpp"
#include "client/core/log.hpp"
#include "client/core/realtime/relay.hpp"
#include "client/core/session/session.hpp"
#include "client/core/shell/shell.hpp"

namespace qm::shell {

using nlohmann::json;

namespace {

session::SessionContext currentSession(Ctx& ctx) {
  return session::readSession(ctx.settings, ctx.isDesktop(), ctx.engine.serviceHub().lastReachable());
}

json bodyJson(const http::Request& req) {
  auto parsed = json::parse(req.body, nullptr, false);
  return parsed.is_object() ? parsed : json::object();
}

}  // namespace

void followRealtime(Ctx& ctx, const session::SessionContext& s) {
  const auto& options = ctx.engine.options();
  if (!options.realtime) return;
  realtime::ChannelTarget target;
  target.url = options.realtimeUrl.empty() ? realtime::realtimeUrlFor(ctx.service().apiRoot()) : options.realtimeUrl;
  target.token = ctx.settings.getOr(session::kToken, "");
  if (s.signedIn()) {
    target.loc = s.loc;
    target.employeeId = s.empleadoId;
  }
  ctx.engine.relay().follow(ctx.settings.profile(), target);
}

void registerRealtimeRoutes(Engine& engine) {
  auto& r = engine.router();

  r.get("/shell/eventos", [](Ctx& ctx) {
    auto s = currentSession(ctx);
    // The desktop host delivers events itself; without a branch there is nothing to hear.
    if (ctx.isDesktop() || !s.signedIn() || s.loc.empty()) return http::Response::text("", 204);
    followRealtime(ctx, s);
    http::Response res;
    // Exactly this type: the web server would compress (and so hold back) any other text.
    res.setHeader("Content-Type", "text/event-stream");
    res.setHeader("Cache-Control", "no-store");
    res.body = "retry: 5000\n\n";
    res.stream = ctx.engine.relay().openStream(ctx.settings.profile());
    return res;
  });

  // Chat signals from the page; the service stamps the sender from the token.
  r.post("/shell/tiempo-real", [](Ctx& ctx) {
    auto message = bodyJson(ctx.req);
    auto type = message.value("type", std::string());
    if (type != "chat_message" && type != "chat_typing") return http::Response::text("", 400);
    if (!ctx.engine.relay().send(ctx.settings.profile(), message)) return http::Response::text("", 409);
    return http::Response::text("", 204);
  });

  // The page posts its push subscription to its own origin; it goes on with the token.
  r.post("/backend/seller/rest/whatsapp/push/subscribe", [](Ctx& ctx) {
    auto in = bodyJson(ctx.req);
    auto endpoint = in.value("endpoint", std::string());
    if (!endpoint.starts_with("https://") || in.value("p256dh", std::string()).empty() ||
        in.value("auth", std::string()).empty())
      return http::Response::text("", 400);
    auto s = currentSession(ctx);
    if (!s.signedIn()) return http::Response::text("", 401);
    json out{{"endpoint", endpoint},
             {"p256dh", in.value("p256dh", std::string())},
             {"auth", in.value("auth", std::string())},
             {"loc", std::atoll(s.loc.c_str())}};
    auto sent = ctx.service().post("/whatsapp/push/subscribe", service::JsonBody{out}, quiet());
    if (!sent) log::warn("push subscribe falló: {}", sent.error().message);
    return http::Response::text("", sent ? 204 : 502);
  });
}

}  // namespace qm::shell
