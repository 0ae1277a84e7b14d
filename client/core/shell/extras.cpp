// The shell's pages outside the frame: the update banner, short links, terms and privacy.
#include "client/core/answers.hpp"
#include "client/core/log.hpp"
#include "client/core/service/customer_ops.hpp"
#include "client/core/service/service_root.hpp"
#include "client/core/service/system_ops.hpp"
#include "client/core/session/session.hpp"
#include "client/core/shell/shell.hpp"

namespace qm::shell {

using nlohmann::json;

namespace {

// Used when the version answer names no installer.
constexpr const char* kDefaultInstaller = "https://descargas.quillmar.pe/Quillmar-Setup-x64.exe";

bool isWebAddress(std::string_view url, bool httpsOnly) {
  auto lower = std::string(url.substr(0, 8));
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.starts_with("https://")) return url.size() > 8;
  return !httpsOnly && lower.starts_with("http://") && url.size() > 7;
}

}  // namespace

void registerShellExtras(Engine& engine) {
  auto& r = engine.router();
  // The update banner: silent checks on opening, on focus and every 60 s; `report=1`
  // (the VERSIÓN button) tells the result either way.
  r.get("/shell/version", [](Ctx& ctx) {
    bool report = ctx.req.queryParam("report").value_or("") == "1";
    auto& hub = ctx.engine.serviceHub();
    if (!hub.lastReachable() && ctx.isDesktop()) {
      if (report) ctx.notice(Notice::error("Se requiere conexión a Internet"));
      return ctx.fragment("core/shell/update_banner", json::object());
    }
    auto root = hub.apiRoot(ctx.settings);
    auto info = service::checkVersion(root, hub.config().apiKey);
    if (!info) {
      log::warn("No se pudo comprobar la versión: {}", info.error());
      if (report) ctx.notice(Notice::error("No se pudo comprobar la versión"));
      return ctx.fragment("core/shell/update_banner", json::object());
    }
    std::string version = info->version;
    if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.erase(0, 1);
    if (service::compareVersions(info->version, kProductVersion) <= 0) {
      if (report) ctx.notice(Notice::success(std::string("Estás en la última versión (v") + kProductVersion + ")"));
      return ctx.fragment("core/shell/update_banner", json::object());
    }
    if (report) {
      Notice n = Notice::success("¡Nueva versión v" + version + " disponible!");
      n.durationMs = 4000;
      ctx.notice(n);
    }
    // The installer only from an https address.
    std::string download = isWebAddress(info->downloadUrl, true) ? info->downloadUrl : kDefaultInstaller;
    json model{{"text", "¡Nueva versión v" + version + " lista para instalar!"}, {"download", download}};
    if (!info->notes.empty()) model["notes"] = "(" + info->notes + ")";
    return ctx.fragment("core/shell/update_banner", {{"update", model}});
  });

  // A short link sent with a document: the page says what happens, then moves on.
  r.get("/u/:code", [](Ctx& ctx) {
    auto options = quiet();
    options.query = {{"code", ctx.params["code"]}};
    json model = json::object();
    auto answer = ctx.service().get("/short_url", options);
    if (!answer) {
      log::warn("enlace corto {}: {}", ctx.params["code"], answer.error().message);
    } else {
      auto url = answer->json.value("long_url", json());
      if (url.is_null() && answer->json.contains("data")) url = answer->json["data"].value("long_url", json());
      // Only web addresses: a link must not open anything else on this computer.
      if (url.is_string() && isWebAddress(url.get<std::string>(), false))
        model["target"] = url;
      else
        log::warn("enlace corto {}: dirección no válida", ctx.params["code"]);
    }
    return ctx.page("core/shell/short_link", model, "Preparando documento");
  });

  // The header's customer search: from 2 characters, 5 results.
  r.get("/shell/clientes", [](Ctx& ctx) {
    auto q = ctx.req.queryParam("q").value_or("");
    size_t chars = 0;
    for (unsigned char c : q) chars += (c & 0xC0) != 0x80;
    if (chars < 2) return ctx.fragment("core/shell/search_results", json::object());
    auto s = session::readSession(ctx.settings, ctx.isDesktop(), true);
    auto client = ctx.service();
    auto found = service::getClients(client, s.loc, q, 5, quiet());
    json rows = json::array();
    if (found)
      for (const auto& c : *found) rows.push_back({{"id", c.id}, {"name", c.name}, {"numdoc", c.numdoc}});
    return ctx.fragment("core/shell/search_results", {{"searched", true}, {"rows", rows}, {"none", rows.empty()}});
  });
  r.get("/terminos", [](Ctx& ctx) { return ctx.page("core/shell/terms", json::object(), "Términos y Condiciones"); });
  r.get("/privacidad",
        [](Ctx& ctx) { return ctx.page("core/shell/privacy", json::object(), "Política y Privacidad"); });
}

}  // namespace qm::shell
