#include "client/core/start/start_page.hpp"

#include "client/core/engine.hpp"
#include "client/core/service/system_ops.hpp"
#include "client/core/session/session.hpp"

#include <map>

namespace qm {

using nlohmann::json;

void registerStartPage(Engine& engine) {
  auto show = [](Ctx& ctx) {
    const auto& opts = ctx.engine.options();
    nlohmann::json model{
        {"version", kProductVersion},
        {"mode", ctx.isDesktop() ? "Aplicación de escritorio" : "Servidor web"},
        {"service", ctx.engine.serviceHub().apiRoot(ctx.settings)},
        {"sandbox", opts.service.deploymentRoot.find("127.0.0.1") != std::string::npos},
    };
    auto session = session::readSession(ctx.settings, ctx.isDesktop(), true);
    if (session.signedIn()) {
      const auto& u = session.user;
      std::string name = u.value("name", json("")).is_string() ? u.value("name", std::string()) : std::string();
      if (name.empty()) name = u.value("username", std::string("Usuario"));
      model["session"] = {
          {"name", name}, {"empresa", session.empresa}, {"sede", session.sede}, {"csrf", ctx.csrfToken()}};
    }
    return ctx.page("core/start/start", model, "");
  };
  // Loaded after the page shows, so a slow service never delays it.
  engine.router().get("/estado-servicio", [](Ctx& ctx) {
    auto client = ctx.service();
    nlohmann::json model{{"online", true}};
    auto version = service::checkVersion(client.apiRoot(), ctx.engine.serviceHub().config().apiKey);
    if (version) {
      model["serviceVersion"] = version->version;
      model["newer"] = service::compareVersions(version->version, kProductVersion) > 0;
    } else {
      model["online"] = false;
      model["problem"] = version.error();
    }
    if (auto announcement = service::getGlobalAnnouncement(client); announcement && *announcement) {
      static const std::map<std::string, std::string> kLabels{{"info", "Información importante"},
                                                              {"success", "Información"},
                                                              {"warning", "Aviso importante"},
                                                              {"critical", "Aviso urgente"}};
      if (auto label = kLabels.find((*announcement)->severity); label != kLabels.end()) {
        model["announcement"] = {{"label", label->second},
                                 {"message", (*announcement)->message},
                                 {"severity", (*announcement)->severity},
                                 {"critical", (*announcement)->severity == "critical"}};
      }
    }
    return ctx.fragment("core/start/service_status", model);
  });
  engine.router().get("/", show);
  engine.router().get("/index.html", show);
  engine.setClientPage(show);
}

}  // namespace qm
