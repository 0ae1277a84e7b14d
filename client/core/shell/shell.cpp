#include "client/core/shell/shell.hpp"
#include "client/core/store/local_store.hpp"

#include "client/core/answers.hpp"
#include "client/core/service/system_ops.hpp"
#include "client/core/session/session_ops.hpp"
#include "client/core/shell/access.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::shell {

using nlohmann::json;

namespace {

constexpr const char* kCollapsed = "sidebar-collapsed";
constexpr const char* kOpenSections = "sidebar_open_sections";
constexpr const char* kTourSeen = "quillmar-tour-seen";

// The first-run tour: target element, title, text.
json tourSteps() {
  return json::array({
      {{"target", "tour-logo"},
       {"title", std::string("¡Bienvenido a Quillmar v") + kProductVersion + "!"},
       {"text",
        "Estamos encantados de tenerte aquí. Quillmar es tu nuevo aliado para gestionar tu negocio con "
        "facturación electrónica y analítica avanzada."}},
      {{"target", "tour-dashboard"},
       {"title", "Tu Panel de Control"},
       {"text",
        "Desde aquí tendrás una visión global de tus ventas diarias, mensuales y el rendimiento general de tu "
        "empresa en tiempo real."}},
      {{"target", "tour-ventas"},
       {"title", "Ventas Rápidas"},
       {"text",
        "Registra tus ventas de forma ágil, compatible con lectores de códigos de barras y múltiples métodos "
        "de pago (Yape, Plin, Efectivo)."}},
      {{"target", "tour-facturacion"},
       {"title", "Facturación Electrónica"},
       {"text",
        "Gestiona todas tus Facturas, Boletas y Notas de Crédito. Todo sincronizado con SUNAT de forma "
        "automática y segura."}},
      {{"target", "tour-inventario"},
       {"title", "Control de Inventario"},
       {"text",
        "Mantén tu stock siempre al día. Gestiona productos, categorías, almacenes y movimientos de kardex "
        "valorizado."}},
      {{"target", "tour-reportes"},
       {"title", "Business Intelligence & IA"},
       {"text",
        "Accede a reportes detallados y deja que nuestra IA analice tus patrones de venta para darte "
        "recomendaciones estratégicas."}},
      {{"target", "tour-giftcards"},
       {"title", "Fidelización con GiftCards"},
       {"text",
        "Emite tarjetas de regalo personalizadas para tus clientes. Una excelente forma de aumentar tus "
        "ingresos anticipados y fidelizar a tu público."}},
  });
}

std::string storedOpenGroup(const Ctx& ctx) {
  auto stored = json::parse(ctx.settings.get(kOpenSections).value_or("{}"), nullptr, false);
  if (stored.is_object())
    for (const auto& [label, open] : stored.items())
      if (open == true) return label;
  return {};
}

// Sales queued on this desktop by the signed-in employee and not accepted by the service yet.
long unsentSales(Ctx& ctx, const session::SessionContext& s) {
  auto* local = ctx.isDesktop() ? ctx.engine.localStore() : nullptr;
  if (!local || s.empleadoId.empty()) return 0;
  auto rows = local->port().select(
      "SELECT COUNT(*) AS n FROM offline_invoices WHERE status IN ('PENDIENTE', 'RECHAZADO') AND empresa_id = ? "
      "AND loc = ? AND actor_id = ?",
      json::array({s.idempresa, s.loc, s.empleadoId}));
  return rows && !rows->empty() ? (*rows)[0].value("n", 0L) : 0L;
}

json frameModel(Ctx& ctx, const session::SessionContext& s, std::string_view path) {
  json groups = json::array();
  for (const auto& g : visibleMenu(s, path, storedOpenGroup(ctx))) {
    json entries = json::array();
    for (const auto& e : g.entries)
      entries.push_back({{"label", e.label}, {"route", e.route}, {"active", e.active}, {"tourId", e.tourId}});
    groups.push_back({{"label", g.label}, {"open", g.open}, {"entries", entries}});
  }
  const auto& u = s.user;
  std::string who = textOf(u, "username");
  for (const char* key : {"name", "email"})
    if (who.empty()) who = textOf(u, key);
  if (who.empty()) who = "Usuario";
  std::string initial = who.substr(0, 1);
  for (auto& c : initial) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  json frame{
      {"groups", groups},
      {"empresa", s.empresa},
      {"sede", s.sede},
      {"companyInitial", s.empresa.substr(0, 1)},
      {"companyCount", std::to_string(s.companies.size()) + (s.companies.size() == 1 ? " empresa" : " empresas")},
      {"user", who},
      {"userInitial", initial},
      {"online", s.isOnline},
      // The desktop's own tools, for managers while the service answers.
      {"desktopTools", ctx.isDesktop() && s.isOnline && s.roleid >= 5},
      {"desktop", ctx.isDesktop()},
      {"cashBadge", !s.empleadoId.empty()},
      {"collapsed", ctx.settings.get(kCollapsed).value_or("false") == "true"},
      {"title", pageTitle(path)},
      {"version", kProductVersion},
      {"csrf", ctx.csrfToken()}};
  if (s.sunatAlert) frame["sunatAlert"] = *s.sunatAlert;
  if (auto pending = unsentSales(ctx, s); pending > 0)
    frame["logoutConfirm"] = {
        {"title", "Cerrar sesión"},
        {"message", "Hay " + std::to_string(pending) + (pending == 1 ? " venta guardada" : " ventas guardadas") +
                        " en este equipo que aún no se envían. Se enviarán cuando vuelvas a "
                        "iniciar sesión con este usuario. ¿Cerrar sesión?"},
        {"confirmLabel", "Cerrar sesión"},
        {"cancelLabel", "Cancelar"},
        {"danger", true}};
  if (ctx.settings.get(kTourSeen).value_or("") != "true") frame["tour"] = tourSteps().dump();
  return frame;
}

// An address that no screen serves yet: the frame with a plain notice.
Handler placeholder(std::string route) {
  return [route](Ctx& ctx) {
    return page(ctx, "core/shell/placeholder", {{"title", pageTitle(route)}, {"route", route}});
  };
}

}  // namespace

namespace {
std::function<json(Ctx&)>& environmentChipSource() {
  static std::function<json(Ctx&)> chip;
  return chip;
}
}  // namespace

void setEnvironmentChip(std::function<json(Ctx&)> chip) {
  environmentChipSource() = std::move(chip);
}

http::Response page(Ctx& ctx, std::string_view tpl, const json& model, std::string_view title) {
  if (ctx.req.wantsFragment()) return ctx.fragment(tpl, model);
  auto screen = ctx.engine.renderer().render(tpl, model);
  if (!screen) return ctx.failure("No se pudo mostrar la pantalla.", 500);
  auto s = sessionOf(ctx);
  auto frame = frameModel(ctx, s, ctx.req.path);
  frame["screen"] = *screen;
  if (const auto& chip = environmentChipSource()) frame["sunatChip"] = chip(ctx);
  frame["realtime"] = ctx.engine.options().realtime;
  frame["pushKey"] = ctx.engine.options().pushPublicKey;
  followRealtime(ctx, s);
  return ctx.page("core/shell/frame", frame, title.empty() ? pageTitle(ctx.req.path) : title);
}

void addScreen(Engine& engine, const std::string& pattern, Handler handler) {
  engine.router().get(pattern, [handler = std::move(handler)](Ctx& ctx) {
    auto s = sessionOf(ctx);
    if (!s.signedIn()) return ctx.redirect("/login");
    if (s.loc.empty()) return ctx.redirect("/select-workspace");
    if (const Route* r = findRoute(ctx.req.path); r && guard(s, *r) == Guard::ToStart) return ctx.redirect("/");
    return handler(ctx);
  });
}

void registerShellRoutes(Engine& engine) {
  auto& r = engine.router();
  auto start = [](Ctx& ctx) {
    auto where = startPageFor(sessionOf(ctx));
    if (where == "dashboard") return placeholder("/")(ctx);
    if (!where.empty()) return ctx.redirect(where);
    return page(ctx, "core/shell/no_permissions", json::object());
  };
  addScreen(engine, "/", start);
  addScreen(engine, "/index.html", start);  // what the desktop's main window opens
  registerShellExtras(engine);
  registerWeather(engine);
  registerRealtimeRoutes(engine);
  registerCashBadge(engine);
  r.get("/produccion", [](Ctx& ctx) { return ctx.redirect("/produccion-pesquero"); });
  r.get("/produccion/nueva", [](Ctx& ctx) { return ctx.redirect("/produccion-pesquero/nueva"); });
  r.get("/asistente-gerencial", [](Ctx& ctx) { return ctx.redirect("/gerencia/asistente-ia"); });
  for (const auto& route : routes()) {
    if (route.pattern == "/" || engine.router().match("GET", route.pattern)) continue;
    if (route.layout) {
      addScreen(engine, route.pattern, placeholder(route.pattern));
    } else {
      r.get(route.pattern, [p = route.pattern](Ctx& ctx) {
        return ctx.page("core/shell/placeholder", {{"title", pageTitle(p)}, {"route", p}}, pageTitle(p));
      });
    }
  }

  // The menu's one open group and the collapsed sidebar are remembered per profile.
  r.post("/shell/menu", [](Ctx& ctx) {
    auto group = ctx.req.formField("group").value_or("");
    ctx.settings.set(kOpenSections, group.empty() ? "{}" : json{{group, true}}.dump());
    return nothing();
  });
  r.post("/shell/tour-visto", [](Ctx& ctx) {
    ctx.settings.set(kTourSeen, "true");
    return nothing();
  });
  r.post("/shell/sidebar", [](Ctx& ctx) {
    ctx.settings.set(kCollapsed, ctx.req.formField("collapsed").value_or("false") == "true" ? "true" : "false");
    return nothing();
  });
  // The announcement banner: on opening and every 60 s; nothing shown when it fails.
  r.get("/shell/anuncio", [](Ctx& ctx) {
    auto client = ctx.service();
    auto a = service::getGlobalAnnouncement(client);
    static const std::map<std::string, std::string> kLabels{{"info", "Información importante"},
                                                            {"success", "Información"},
                                                            {"warning", "Aviso importante"},
                                                            {"critical", "Aviso urgente"}};
    json model = json::object();
    if (a && *a) {
      if (auto label = kLabels.find((*a)->severity); label != kLabels.end())
        model["announcement"] = {{"label", label->second},
                                 {"message", (*a)->message},
                                 {"severity", (*a)->severity},
                                 {"critical", (*a)->severity == "critical"}};
    }
    return ctx.fragment("core/shell/announcement", model);
  });

  // Any other address goes to the start page.
  engine.setClientPage([](Ctx& ctx) { return ctx.redirect("/"); });
}

}  // namespace qm::shell
