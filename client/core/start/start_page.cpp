#include "client/core/start/start_page.hpp"

#include "client/core/engine.hpp"

namespace qm {

void registerStartPage(Engine& engine) {
  auto show = [](Ctx& ctx) {
    const auto& opts = ctx.engine.options();
    nlohmann::json model{
        {"version", kProductVersion},
        {"mode", ctx.isDesktop() ? "Aplicación de escritorio" : "Servidor web"},
        {"service", opts.serviceRoot.empty() ? "Sin configurar" : opts.serviceRoot},
        {"hasService", !opts.serviceRoot.empty()},
    };
    return ctx.page("core/start/start", model, "");
  };
  engine.router().get("/", show);
  engine.router().get("/index.html", show);
  engine.setClientPage(show);
}

}  // namespace qm
