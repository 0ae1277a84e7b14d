/*
 * Turns one request into one response. Engine::handle resolves the profile and its CSRF token,
 * runs the refusal check, and dispatches to a route, an asset or the client page. It then finishes
 * the answer with sign-out redirects, notices, HTML headers, desktop redirect pages and cookies.
 * Ctx carries the per-request state that handlers use and render through. Its notices either ride
 * on an htmx answer as an event or wait in kept_ until Ctx::page takes them for the profile's next
 * full page.
 */
#include "client/core/engine.hpp"

#include <algorithm>
#include <exception>

#include "client/core/log.hpp"

namespace qm {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

bool acceptsBrotli(const Request& req) {
  auto accept = req.header("Accept-Encoding").value_or("");
  // Only the first entry starting with "br" decides: "gzip, br;q=0" gives token "br;q=0", whose
  // text after "q=" is "0", so false; a bare "br" gives true, and no br entry gives false.
  for (std::string_view rest = accept; !rest.empty();) {
    auto comma = rest.find(',');
    auto token = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    if (token.starts_with("br")) {
      auto q = token.find("q=");
      return q == std::string_view::npos || token.substr(q + 2) != "0";
    }
  }
  return false;
}

// A window id comes from the page script; keep it to a harmless shape.
std::string cleanWindowId(std::string_view raw) {
  // Anything longer than 64 characters, or holding characters other than letters, digits and '-',
  // becomes empty, and an empty id turns the Ctx window accessors into no-ops.
  if (raw.size() > 64) return {};
  for (char c : raw)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return {};
  return std::string(raw);
}

bool isValidProfileId(std::string_view id) {
  return id.size() == 48 &&
         std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

json noticesJson(const std::vector<Notice>& notices) {
  json list = json::array();
  for (const auto& n : notices) list.push_back(toJson(n));
  return list;
}

}  // namespace

Engine::Engine(EngineOptions options, const AssetSet& assets, Renderer renderer, SettingsStore& store)
    : options_(std::move(options)),
      assets_(assets),
      renderer_(std::move(renderer)),
      store_(store),
      serviceHub_(options_.service),
      relay_(std::make_unique<realtime::Relay>()) {}

std::string Engine::resolveProfile(const Request& req, Response& out) {
  switch (req.transport) {
    // The desktop shares one fixed profile, and memory requests use the id they carry ("test" when
    // none), so neither reads or sets a cookie.
    case http::Transport::DesktopScheme:
      return kDesktopProfile;
    case http::Transport::Memory:
      return req.profileId.empty() ? std::string("test") : req.profileId;
    case http::Transport::WebServer:
      break;
  }
  // A cookie is reused only if it has the profile-id shape and the store already holds that
  // profile.
  if (auto cookie = req.cookie(kProfileCookie); cookie && isValidProfileId(*cookie) && store_.hasProfile(*cookie))
    return *cookie;
  // Unknown or missing: a fresh profile (never adopt an id the browser made up).
  auto id = security::randomToken(24);
  store_.createProfile(id);
  // Max-Age 315360000 seconds is ten years; HttpOnly keeps the cookie from page scripts, and
  // Secure is added only over https.
  std::string cookie =
      std::string(kProfileCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=315360000";
  if (req.scheme == "https") cookie += "; Secure";
  // The cookie rides on a scratch response because the real answer is built later; handle() copies
  // it across at the end.
  out.setCookies.emplace_back(kProfileCookie, cookie);
  return id;
}

std::string Engine::csrfTokenFor(const std::string& profile) {
  Settings s(store_, profile);
  // The token is created once per profile and stored in its settings, so every later request of
  // that profile gets the same one.
  if (auto t = s.get("qm_csrf")) return *t;
  auto token = security::randomToken(24);
  s.set("qm_csrf", token);
  return token;
}

void Engine::setCompanion(const std::string& name, std::shared_ptr<void> companion) {
  std::lock_guard lock(companionsMutex_);
  companions_[name] = std::move(companion);
}

void* Engine::companion(const std::string& name) {
  std::lock_guard lock(companionsMutex_);
  auto it = companions_.find(name);
  return it == companions_.end() ? nullptr : it->second.get();
}

void Engine::keepForNextPage(const std::string& profile, std::vector<Notice> notices) {
  if (notices.empty()) return;
  std::lock_guard lock(keptMutex_);
  auto& kept = kept_[profile];
  // Notices are appended, so those from several redirects in a row all wait until one full page
  // takes them.
  for (auto& n : notices) kept.push_back(std::move(n));
}

std::vector<Notice> Engine::takeKept(const std::string& profile) {
  std::lock_guard lock(keptMutex_);
  auto it = kept_.find(profile);
  if (it == kept_.end()) return {};
  auto out = std::move(it->second);
  kept_.erase(it);
  return out;
}

Response Engine::serveAsset(const Request& req, const Asset& asset) const {
  Response res;
  res.setHeader("Content-Type", asset.contentType);
  res.setHeader("ETag", asset.etag);
  res.setHeader("Cache-Control", asset.immutable ? "public, max-age=31536000, immutable" : "no-cache");
  res.addVary("Accept-Encoding");
  // A matching If-None-Match answers 304 with headers only; Vary is set beforehand because the
  // body depends on Accept-Encoding.
  if (req.header("If-None-Match").value_or("") == asset.etag) {
    res.status = 304;
    return res;
  }
  if (acceptsBrotli(req)) {
    res.setHeader("Content-Encoding", "br");
    res.body.assign(asset.brotli);
  } else {
    res.body = assets_.plain(asset);
  }
  return res;
}

Response Engine::dispatch(Ctx& ctx) {
  const auto& req = ctx.req;
  if (auto m = router_.match(req.method, req.path)) {
    ctx.params = std::move(m->params);
    return (*m->handler)(ctx);
  }
  if (req.method == "GET" || req.method == "HEAD") {
    // A path that is not a route: the asset, the path plus ".html", the path plus
    // "/index.html", and otherwise the client page, which routes on the path itself.
    std::string base =
        req.path.ends_with('/') && req.path.size() > 1 ? req.path.substr(0, req.path.size() - 1) : req.path;
    for (const auto& candidate : {req.path, base + ".html", base + "/index.html"})
      if (const Asset* a = assets_.find(candidate)) return serveAsset(req, *a);
    if (clientPage_) return clientPage_(ctx);
    return Response::text("No encontrado", 404);
  }
  if (router_.hasPath(req.path)) return Response::text("Método no permitido", 405);
  return Response::text("No encontrado", 404);
}

Response Engine::handle(Request req) {
  Response cookies;
  auto profile = resolveProfile(req, cookies);
  // The token is resolved before the refusal check because security::refusal checks the request
  // against it.
  auto csrf = csrfTokenFor(profile);
  Ctx ctx(req, *this, profile, csrf);

  Response res;
  if (auto why = security::refusal(req, options_.policy, csrf)) {
    log::warn("refused {} {}: {}", req.method, req.path, *why);
    // The refusal text goes both into the 403 body and into a notice, so it also reaches the page
    // through the notice path.
    ctx.notice(Notice::error(*why));
    res = Response::text(*why, 403);
  } else {
    try {
      res = dispatch(ctx);
    } catch (const std::exception& e) {
      // A fault in one screen must not take the page down.
      log::error("{} {} failed: {}", req.method, req.path, e.what());
      ctx.notice(Notice::error("Ocurrió un error inesperado. Inténtalo de nuevo."));
      res = Response::text("Error interno", 500);
    }
  }

  if (ctx.signedOut) {
    // The service refused the session: a fresh sign-in page, unless one is already open.
    auto path = ctx.currentPath();
    // This checks the page the user is on, not the request path, so an htmx call from the sign-in
    // or registration page does not redirect to itself.
    if (path.find("/login") == std::string::npos && path.find("/register") == std::string::npos) {
      Response go;
      // An htmx request gets HX-Redirect so the whole page moves to /login instead of a sign-in
      // page being swapped into the target; a plain request gets a 303.
      if (req.isHtmx()) {
        go.setHeader("HX-Redirect", "/login");
      } else {
        go.status = 303;
        go.setHeader("Location", "/login");
      }
      res = std::move(go);
    }
  }

  // Notices from the refusal, the handler, the fault path or the service hooks leave here.
  // Ctx::page has already moved its own notices into the page, which leaves this list empty for
  // full pages.
  if (!ctx.notices.empty()) {
    if (req.isHtmx()) {
      res.trigger(kNoticeEvent, noticesJson(ctx.notices));
    } else {
      keepForNextPage(profile, std::move(ctx.notices));
    }
  }
  if (res.header("Content-Type").value_or("").starts_with("text/html")) {
    security::addSecurityHeaders(res);
    res.addVary("HX-Request");
    // A handler's own Cache-Control is kept; otherwise HTML is not cached, and Vary on HX-Request
    // separates fragments from full pages.
    if (!res.header("Cache-Control")) res.setHeader("Cache-Control", "no-store");
  }
  if (req.transport == http::Transport::DesktopScheme && res.status >= 300 && res.status < 400) {
    // The web view does not follow redirects answered by a custom scheme: a page that
    // moves on by itself does the same without any script.
    if (auto location = res.header("Location")) {
      // The location is HTML-escaped because it is placed inside an attribute of the generated
      // page.
      auto target = http::htmlEscape(*location);
      res = Response::html("<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" +
                           target + "\"><title>Quillmar</title>");
      security::addSecurityHeaders(res);
    }
  }
  // Cookies are merged last, so a new profile cookie survives whichever response replaced the
  // original.
  for (auto& c : cookies.setCookies) res.setCookies.push_back(std::move(c));
  if (req.method == "HEAD") res.body.clear();
  return res;
}

Ctx::Ctx(const Request& request, Engine& eng, std::string profile, std::string csrf)
    : req(request), engine(eng), settings(eng.store(), std::move(profile)), csrf_(std::move(csrf)) {
  window = cleanWindowId(req.header("X-QM-Window").value_or(""));
}

service::ServiceClient Ctx::service() {
  service::ClientHooks hooks;
  // The hooks capture this Ctx by pointer, so the client belongs to this request; a sign-out from
  // the service also stops this profile's realtime relay.
  hooks.notice = [this](Notice n) { notice(std::move(n)); };
  hooks.signedOut = [this] {
    signedOut = true;
    engine.relay().stop(settings.profile());
  };
  hooks.currentPath = currentPath();
  return service::ServiceClient(engine.serviceHub(), settings, std::move(hooks));
}

std::string Ctx::currentPath() const {
  if (auto url = req.header("HX-Current-URL")) {
    // "http://host/ventas?x=1" -> "/ventas"
    std::string_view u = *url;
    auto scheme = u.find("://");
    auto start = scheme == std::string_view::npos ? 0 : u.find('/', scheme + 3);
    if (start != std::string_view::npos) {
      auto path = u.substr(start);
      return std::string(path.substr(0, path.find_first_of("?#")));
    }
  }
  return req.path;
}

std::optional<std::string> Ctx::windowGet(std::string_view key) const {
  if (window.empty()) return std::nullopt;
  // Window records are keyed "profile/window", so equal window ids from different profiles stay
  // apart, and nothing is read or stored without a window id.
  return engine.windows().get(settings.profile() + "/" + window, key);
}

void Ctx::windowSet(std::string_view key, std::string value) {
  if (window.empty()) return;
  engine.windows().set(settings.profile() + "/" + window, key, std::move(value));
}

std::shared_ptr<const void> Ctx::windowObject(std::string_view key) const {
  if (window.empty()) return nullptr;
  return engine.windows().getObject(settings.profile() + "/" + window, key);
}

void Ctx::setWindowObject(std::string_view key, std::shared_ptr<const void> value) {
  if (window.empty()) return;
  engine.windows().setObject(settings.profile() + "/" + window, key, std::move(value));
}

Response Ctx::fragment(std::string_view tpl, const json& model, int status) {
  auto html = engine.renderer().render(tpl, model);
  // A render failure is logged and answered through failure(), so the user sees a notice instead
  // of a broken fragment.
  if (!html) {
    log::error("{}", html.error());
    return failure("No se pudo mostrar la pantalla.", 500);
  }
  return Response::html(std::move(*html), status);
}

Response Ctx::page(std::string_view tpl, const json& model, std::string_view title) {
  if (req.wantsFragment()) {
    auto res = fragment(tpl, model);
    return res;
  }
  auto content = engine.renderer().render(tpl, model);
  if (!content) {
    log::error("{}", content.error());
    // A failed screen still gets the full layout with a placeholder, so navigation and notices
    // keep working.
    content = "<p class=\"empty-state\">No se pudo mostrar la pantalla.</p>";
  }
  // Notices kept by earlier redirects come first, then this request's. Clearing the list stops
  // handle() from keeping them again.
  auto pending = engine.takeKept(settings.profile());
  for (auto& n : notices) pending.push_back(std::move(n));
  notices.clear();
  const auto& a = engine.assets();
  json layout{
      {"title", title.empty() ? std::string("Quillmar — Facturación Electrónica Para Negocios")
                              : std::string(title) + " · Quillmar"},
      {"content", *content},
      {"csrf", csrf_},
      {"styleUrl", a.urlFor("/assets/style.css")},
      {"scriptUrl", a.urlFor("/assets/app.js")},
      {"htmxUrl", a.urlFor("/assets/htmx.min.js")},
      {"notices", noticesJson(pending).dump()},
      {"isDesktop", isDesktop()},
      {"signedIn", settings.get("qm_user").has_value()},
      {"version", kProductVersion},
  };
  // The notices reach the layout as a JSON string to embed, and signedIn is true whenever the
  // profile's settings hold qm_user.
  auto html = engine.renderer().render("core/layout", layout);
  if (!html) return Response::text(html.error(), 500);
  return Response::html(std::move(*html));
}

Response Ctx::failure(std::string message, int status) {
  notice(Notice::error(std::move(message)));
  auto res = Response::html("", status);
  // An htmx failure swaps nothing and leaves the target as it was; the notice carries the message.
  if (req.isHtmx()) res.setHeader("HX-Reswap", "none");
  return res;
}

}  // namespace qm
