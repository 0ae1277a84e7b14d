// quillmar: the desktop program, the web server for browsers, and the sandbox service.
#include <fmt/core.h>
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdlib>
#include <string>

#include "client/core/asset_set.hpp"
#include "client/core/engine.hpp"
#include "client/core/log.hpp"
#include "client/core/render.hpp"
#include "client/core/settings_store.hpp"
#include "client/core/web_server.hpp"
#include "src/app_routes.hpp"
#include "src/paths.hpp"
#ifdef QM_HAVE_DESKTOP
#include "host/desktop.hpp"
#endif

namespace {

qm::WebServer* gServer = nullptr;

void onSignal(int) {
  if (gServer) gServer->stop();
}

struct HostPort {
  std::string host;
  int port;
};

std::optional<HostPort> parseListen(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  HostPort hp{text.substr(0, colon), std::atoi(text.c_str() + colon + 1)};
  if (hp.host.starts_with('[') && hp.host.ends_with(']')) hp.host = hp.host.substr(1, hp.host.size() - 2);
  if (hp.host.empty() || hp.port < 0 || hp.port > 65535) return std::nullopt;
  return hp;
}

std::expected<qm::Renderer, std::string> makeRenderer() {
  return qm::Renderer::create(qm::AssetSet::embedded().templates());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Quillmar — facturación electrónica para negocios", "quillmar"};
  app.set_version_flag("--version", std::string("Quillmar ") + qm::kProductVersion);
  bool sandbox = false;
  std::string apiUrl;
  app.add_flag("--sandbox", sandbox, "Usar el servicio de prueba incorporado");
  app.add_option("--api-url", apiUrl, "Dirección del servicio remoto");
  std::string selftest, screenshot;
  bool exitWhenReady = false;
  app.add_option("--selftest", selftest, "Ejecuta un guion de prueba en la ventana principal")->group("");
  app.add_option("--screenshot", screenshot, "Guarda una captura de la ventana principal")->group("");
  app.add_flag("--exit-when-ready", exitWhenReady, "Termina cuando la página principal está lista")->group("");

  auto* serve = app.add_subcommand("serve", "Servidor web para navegadores");
  std::string listen = "127.0.0.1:8080";
  std::string dataDir;
  bool dev = false;
  serve->add_option("--listen", listen, "Dirección y puerto (127.0.0.1:8080)");
  serve->add_option("--data", dataDir, "Carpeta de datos del servidor");
  serve->add_flag("--sandbox", sandbox, "Usar el servicio de prueba incorporado");
  serve->add_option("--api-url", apiUrl, "Dirección del servicio remoto");
  serve->add_flag("--dev", dev, "Páginas de desarrollo (/_dev/componentes)");

  auto* sandboxCmd = app.add_subcommand("sandbox", "Servicio de prueba (sustituto local del servicio remoto)");
  std::string sandboxListen = "127.0.0.1:8790", sandboxData;
  sandboxCmd->add_option("--listen", sandboxListen, "Dirección y puerto");
  sandboxCmd->add_option("--data", sandboxData, "Carpeta de datos");

  CLI11_PARSE(app, argc, argv);

  if (*sandboxCmd) {
    fmt::print(stderr, "El servicio de prueba aún no está incluido en esta versión.\n");
    return 2;
  }
  if (sandbox && apiUrl.empty()) {
    fmt::print(stderr, "Aviso: el servicio de prueba aún no está incluido; se inicia sin servicio.\n");
  }

  auto renderer = makeRenderer();
  if (!renderer) {
    fmt::print(stderr, "No se pudo preparar la interfaz: {}\n", renderer.error());
    return 1;
  }

  if (*serve) {
    auto where = parseListen(listen);
    if (!where) {
      fmt::print(stderr, "Dirección no válida: {} (use HOST:PUERTO)\n", listen);
      return 2;
    }
    std::filesystem::path data = dataDir.empty() ? qm::appDataDir() / "web" : std::filesystem::path(dataDir);
    auto store = qm::SettingsStore::open(data / "settings.db");
    if (!store) {
      fmt::print(stderr, "{}\n", store.error());
      return 1;
    }
    qm::EngineOptions options;
    options.mode = qm::AppMode::WebServer;
    options.serviceRoot = apiUrl;
    options.devPages = dev || std::getenv("QM_DEV_PAGES") != nullptr;
    qm::Engine engine(options, qm::AssetSet::embedded(), std::move(*renderer), **store);
    qm::registerRoutes(engine);

    qm::WebServer server(engine);
    int port = server.bind(where->host, where->port);
    if (port < 0) {
      fmt::print(stderr, "No se pudo escuchar en {}\n", listen);
      return 1;
    }
    // Loopback: only our own host names may reach us (DNS rebinding). Elsewhere the
    // shop's network decides the names.
    qm::security::Policy policy;
    if (qm::security::isLoopbackAddress(where->host)) {
      policy.allowedHosts = qm::security::loopbackHosts(port);
    }
    engine.setPolicy(policy);
    std::string shown = where->host.find(':') != std::string::npos ? "[" + where->host + "]" : where->host;
    fmt::print("Quillmar {} sirviendo en http://{}:{}/\n", qm::kProductVersion, shown, port);
    std::fflush(stdout);
    gServer = &server;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    server.run();
    gServer = nullptr;
    return 0;
  }

#ifdef QM_HAVE_DESKTOP
  auto store = qm::SettingsStore::open(qm::appDataDir() / "settings.db");
  if (!store) {
    fmt::print(stderr, "{}\n", store.error());
    return 1;
  }
  qm::EngineOptions options;
  options.mode = qm::AppMode::Desktop;
  options.serviceRoot = apiUrl;
  qm::Engine engine(options, qm::AssetSet::embedded(), std::move(*renderer), **store);
  qm::registerRoutes(engine);
  qm::host::DesktopOptions desk;
  desk.selftestScript = selftest;
  desk.screenshot = screenshot;
  desk.exitWhenReady = exitWhenReady;
  desk.dataDir = qm::appDataDir();
  return qm::host::runDesktop(engine, desk);
#else
  fmt::print(stderr, "Esta compilación no incluye la ventana de escritorio; use «quillmar serve».\n");
  return 2;
#endif
}
