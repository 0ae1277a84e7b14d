#include "client/core/session/session_routes.hpp"

#include "client/core/answers.hpp"
#include "client/core/engine.hpp"
#include "client/core/session/login/login_page.hpp"
#include "client/core/session/recovery/recovery_pages.hpp"
#include "client/core/session/register/register_page.hpp"
#include "client/core/session/session_ops.hpp"
#include "client/core/session/switcher/switcher_dialog.hpp"
#include "client/core/session/workspace/workspace_page.hpp"

namespace qm::session {

namespace {

bool onKiosk(const Ctx& ctx) {
  auto path = ctx.currentPath();
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path == "/planilla/marcacion";
}

}  // namespace

void registerSessionRoutes(Engine& engine) {
  registerLoginPage(engine);
  registerWorkspacePage(engine);
  registerRecoveryPages(engine);
  registerRegisterPage(engine);
  registerSwitcherDialog(engine);
  auto& r = engine.router();
  // Once per page load of a signed-in user: what the service now says about the user's
  // companies and permissions. Failures are only logged.
  r.get("/sesion/actualizar", [](Ctx& ctx) {
    if (!readSession(ctx.settings, ctx.isDesktop(), true).signedIn()) return nothing();
    auto client = ctx.service();
    refreshCompanies(client, ctx.settings);
    if (!onKiosk(ctx)) refreshPermissions(client, ctx.settings);
    return nothing();
  });
  // The SUNAT alert, on load and every 600000 ms (the page polls).
  r.get("/sesion/alerta-sunat", [](Ctx& ctx) {
    if (!onKiosk(ctx)) {
      auto client = ctx.service();
      refreshSunatAlert(client, ctx.settings);
    }
    return nothing();
  });
}

}  // namespace qm::session
