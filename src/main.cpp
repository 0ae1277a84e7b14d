// quillmar: the desktop program, the web server for browsers, and the sandbox service.
#include <fmt/core.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "client/core/asset_set.hpp"
#include "client/core/engine.hpp"
#include "client/core/render.hpp"
#include "client/core/service/service_root.hpp"
#include "client/core/settings_store.hpp"
#include "client/core/web_server.hpp"
#include "sandbox/sandbox.hpp"
#include "src/app_routes.hpp"
#include "src/paths.hpp"
#ifdef QM_HAVE_DESKTOP
#include "host/desktop.hpp"
#endif

namespace {

// Ctrl+C / SIGTERM end the servers cleanly.
std::atomic<bool> gStop{false};
// Holds runServe's server only while run() is active, so the handler can stop it; null in the
// sandbox and desktop paths, where the handler only raises gStop.
std::atomic<qm::WebServer*> gServer{nullptr};

void onSignal(int) {
  gStop = true;
  if (auto* server = gServer.load()) server->stop();
}

struct HostPort {
  std::string host;
  int port;
};

// Splits at the last colon so IPv6 hosts keep theirs: "[::1]:8080" gives host "::1" and port 8080.
// No colon, an empty host such as ":8080", or a port outside 0–65535 gives nullopt.
std::optional<HostPort> parseListen(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  HostPort hp{text.substr(0, colon), std::atoi(text.c_str() + colon + 1)};
  if (hp.host.starts_with('[') && hp.host.ends_with(']')) hp.host = hp.host.substr(1, hp.host.size() - 2);
  if (hp.host.empty() || hp.port < 0 || hp.port > 65535) return std::nullopt;
  return hp;
}

// An empty variable counts as unset, so NAME="" keeps the fallback.
std::string envOr(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::move(fallback);
}

// A count of generated rows for the sandbox's demo company; anything but a whole number is ignored.
std::int64_t envCount(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  // Must be base-10 digits to the end: "500" gives 500, while "5k" (strtoll stops at 'k') or "-3"
  // is reported on stderr and gives 0, as if unset.
  long long n = std::strtoll(v, &end, 10);
  if (*end != '\0' || n < 0) {
    fmt::print(stderr, "{}={} no es una cantidad válida; se ignora\n", name, v);
    return 0;
  }
  return n;
}

// The environment-backed members are read when main constructs Common, before parsing; sandbox and
// apiUrl come afterwards from the flags.
struct Common {
  bool sandbox = false;
  std::string apiUrl;
  // Used both by the service client and by any sandbox started here, so the two agree on the key.
  std::string apiKey = envOr("QM_API_KEY", qm::service::kDefaultApiKey);
  std::string demoPassword = envOr("QM_SANDBOX_DEMO_PASSWORD", "demo1234");
  // The demo company at scale: generated products and customers (see sandbox/seed_scale.hpp).
  std::int64_t sandboxProducts = envCount("QM_SANDBOX_PRODUCTS");
  std::int64_t sandboxCustomers = envCount("QM_SANDBOX_CUSTOMERS");
};

void printDemoAccounts(const Common& c) {
  fmt::print("Servicio de prueba activo. Cuentas de demostración (contraseña «{}»):\n", c.demoPassword);
  for (const auto& a : qm::sandbox::kDemoAccounts) fmt::print("  {:<8} {}\n", a.username, a.description);
}

// The service this run talks to: --api-url, the in-process sandbox, or the public one.
std::expected<qm::service::ServiceConfig, std::string> serviceFor(const Common& c, bool desktop,
                                                                  const std::filesystem::path& sandboxData,
                                                                  std::unique_ptr<qm::sandbox::Sandbox>& sandbox) {
  qm::service::ServiceConfig config;
  config.desktop = desktop;
  config.apiKey = c.apiKey;
  // --api-url wins: with both flags no sandbox starts; with neither, the public root is used.
  if (c.sandbox && c.apiUrl.empty()) {
    qm::sandbox::SandboxOptions so;
    so.dataDir = sandboxData;
    so.apiKey = c.apiKey;
    so.demoPassword = c.demoPassword;
    so.seedExtraProducts = c.sandboxProducts;
    so.seedExtraCustomers = c.sandboxCustomers;
    auto started = qm::sandbox::Sandbox::start(so);
    if (!started) return std::unexpected("No se pudo iniciar el servicio de prueba: " + started.error());
    // The caller's pointer owns the sandbox while config carries only its address, so the caller
    // keeps it alive for as long as config is used.
    sandbox = std::move(*started);
    config.deploymentRoot = sandbox->apiRoot();
  } else {
    config.deploymentRoot = c.apiUrl.empty() ? qm::service::kPublicServiceRoot : c.apiUrl;
  }
  return config;
}

// Addresses of outside services are settings (empty turns the feature off).
void applyOutsideServices(qm::EngineOptions& options) {
  // Each variable overrides the default only when non-empty (see envOr), so a URL cannot be
  // blanked this way; QM_WEATHER_OFF clears the weather geocoding address instead.
  options.weatherGeocodingUrl = envOr("QM_WEATHER_GEOCODING_URL", options.weatherGeocodingUrl);
  options.weatherForecastUrl = envOr("QM_WEATHER_FORECAST_URL", options.weatherForecastUrl);
  options.geocodingUrl = envOr("QM_GEOCODING_URL", options.geocodingUrl);
  if (const char* off = std::getenv("QM_WEATHER_OFF"); off && *off) options.weatherGeocodingUrl.clear();
  // The realtime channel goes to the service's "/ws" unless another address is set.
  options.realtime = std::getenv("QM_REALTIME_OFF") == nullptr;
  options.realtimeUrl = envOr("QM_REALTIME_URL", "");
  options.pushPublicKey = envOr("QM_PUSH_PUBLIC_KEY", options.pushPublicKey);
}

std::expected<qm::Renderer, std::string> makeRenderer() {
  return qm::Renderer::create(qm::AssetSet::embedded().templates());
}

// Runs the sandbox as its own process until SIGINT or SIGTERM; 2 means a bad --listen, 1 a failed
// start. Without --data it uses appDataDir()/sandbox, the folder the desktop program gives its
// in-process sandbox.
int runSandbox(const Common& c, const std::string& listen, const std::string& dataDir, bool faults) {
  auto where = parseListen(listen);
  if (!where) {
    fmt::print(stderr, "Dirección no válida: {} (use HOST:PUERTO)\n", listen);
    return 2;
  }
  qm::sandbox::SandboxOptions so;
  so.host = where->host;
  so.port = where->port;
  so.dataDir = dataDir.empty() ? qm::appDataDir() / "sandbox" : std::filesystem::path(dataDir);
  so.apiKey = c.apiKey;
  so.demoPassword = c.demoPassword;
  so.faults = faults;
  so.seedExtraProducts = c.sandboxProducts;
  so.seedExtraCustomers = c.sandboxCustomers;
  auto sandbox = qm::sandbox::Sandbox::start(so);
  if (!sandbox) {
    fmt::print(stderr, "No se pudo iniciar el servicio de prueba: {}\n", sandbox.error());
    return 1;
  }
  fmt::print("Servicio de prueba en {} (datos en {})\n", (*sandbox)->apiRoot(), so.dataDir.string());
  printDemoAccounts(c);
  std::fflush(stdout);
  // gServer is null here, so a signal only sets gStop, which the loop below sees within 200 ms.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  (*sandbox)->stop();
  return 0;
}

// Address, renderer, store and service are settled before the Engine is built on them, routes are
// registered before binding, and the host policy waits for the port bind returns. Exits 2 for a
// bad --listen, 1 for any other setup failure.
int runServe(const Common& c, const std::string& listen, const std::string& dataDir, bool dev) {
  auto where = parseListen(listen);
  if (!where) {
    fmt::print(stderr, "Dirección no válida: {} (use HOST:PUERTO)\n", listen);
    return 2;
  }
  auto renderer = makeRenderer();
  if (!renderer) {
    fmt::print(stderr, "No se pudo preparar la interfaz: {}\n", renderer.error());
    return 1;
  }
  // Without --data, settings and any in-process sandbox live under appDataDir()/web, apart from
  // the desktop's files.
  std::filesystem::path data = dataDir.empty() ? qm::appDataDir() / "web" : std::filesystem::path(dataDir);
  auto store = qm::SettingsStore::open(data / "settings.db");
  if (!store) {
    fmt::print(stderr, "{}\n", store.error());
    return 1;
  }
  std::unique_ptr<qm::sandbox::Sandbox> sandbox;
  auto service = serviceFor(c, false, data / "sandbox", sandbox);
  if (!service) {
    fmt::print(stderr, "{}\n", service.error());
    return 1;
  }
  qm::EngineOptions options;
  applyOutsideServices(options);
  options.mode = qm::AppMode::WebServer;
  options.service = *service;
  // Any QM_DEV_PAGES value, even empty, has the same effect as --dev.
  options.devPages = dev || std::getenv("QM_DEV_PAGES") != nullptr;
  // store and sandbox are locals declared before engine, so C++ destroys them after it.
  qm::Engine engine(options, qm::AssetSet::embedded(), std::move(*renderer), **store);
  qm::registerRoutes(engine);

  qm::WebServer server(engine);
  // Negative means binding failed; otherwise the returned port, not the requested one, feeds the
  // allowed hosts and the printed link.
  int port = server.bind(where->host, where->port);
  if (port < 0) {
    fmt::print(stderr, "No se pudo escuchar en {}\n", listen);
    return 1;
  }
  // Loopback: only our own host names may reach us (DNS rebinding). On the shop's
  // network the names are the network's business.
  qm::security::Policy policy;
  if (qm::security::isLoopbackAddress(where->host)) policy.allowedHosts = qm::security::loopbackHosts(port);
  engine.setPolicy(policy);
  std::string shown = where->host.find(':') != std::string::npos ? "[" + where->host + "]" : where->host;
  if (shown == "0.0.0.0") shown = "127.0.0.1";
  fmt::print("Quillmar {} sirviendo en http://{}:{}/\n", qm::kProductVersion, shown, port);
  if (sandbox) printDemoAccounts(c);
  std::fflush(stdout);
  // Published before the handlers go in so a signal during run() stops this server; cleared after
  // run() returns, before server goes out of scope.
  gServer = &server;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  server.run();
  gServer = nullptr;
  return 0;
}

#ifdef QM_HAVE_DESKTOP
// Sets up as runServe does, but keeps files directly under appDataDir(), marks the service as
// desktop, sets no host policy or listening address, and returns whatever runDesktop returns.
int runDesktopProgram(const Common& c, qm::host::DesktopOptions desk) {
  auto renderer = makeRenderer();
  if (!renderer) {
    fmt::print(stderr, "No se pudo preparar la interfaz: {}\n", renderer.error());
    return 1;
  }
  auto store = qm::SettingsStore::open(qm::appDataDir() / "settings.db");
  if (!store) {
    fmt::print(stderr, "{}\n", store.error());
    return 1;
  }
  std::unique_ptr<qm::sandbox::Sandbox> sandbox;
  auto service = serviceFor(c, true, qm::appDataDir() / "sandbox", sandbox);
  if (!service) {
    fmt::print(stderr, "{}\n", service.error());
    return 1;
  }
  if (sandbox) printDemoAccounts(c);
  qm::EngineOptions options;
  applyOutsideServices(options);
  options.mode = qm::AppMode::Desktop;
  options.service = *service;
  qm::Engine engine(options, qm::AssetSet::embedded(), std::move(*renderer), **store);
  qm::registerRoutes(engine);
  desk.dataDir = qm::appDataDir();
  return qm::host::runDesktop(engine, desk);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Quillmar — facturación electrónica para negocios", "quillmar"};
  app.set_version_flag("--version", std::string("Quillmar ") + qm::kProductVersion);
  // Built before parsing, so environment defaults are read first and flags then overwrite sandbox
  // and apiUrl.
  Common common;
  // Added to the top level and to serve, bound to the same Common, so --sandbox and --api-url work
  // on either side of serve; the sandbox subcommand lacks them.
  auto addServiceOptions = [&](CLI::App* to) {
    to->add_flag("--sandbox", common.sandbox, "Usar el servicio de prueba incorporado");
    to->add_option("--api-url", common.apiUrl, "Dirección del servicio remoto (https://…/backend/seller)");
  };
  addServiceOptions(&app);
  std::string selftest, screenshot;
  bool exitWhenReady = false;
  // An empty group hides these from --help; only the desktop path reads them.
  app.add_option("--selftest", selftest, "Ejecuta un guion de prueba en la ventana principal")->group("");
  app.add_option("--screenshot", screenshot, "Guarda una captura de la ventana principal")->group("");
  app.add_flag("--exit-when-ready", exitWhenReady, "Termina cuando la página principal está lista")->group("");

  auto* serve = app.add_subcommand("serve", "Servidor web para navegadores");
  std::string listen = "127.0.0.1:8080";
  std::string dataDir;
  bool dev = false;
  serve->add_option("--listen", listen, "Dirección y puerto (127.0.0.1:8080)");
  serve->add_option("--data", dataDir, "Carpeta de datos del servidor");
  serve->add_flag("--dev", dev, "Páginas de desarrollo (/_dev/componentes)");
  addServiceOptions(serve);

  auto* sandboxCmd = app.add_subcommand("sandbox", "Servicio de prueba (sustituto local del servicio remoto)");
  std::string sandboxListen = "127.0.0.1:8790", sandboxData;
  bool faults = false;
  sandboxCmd->add_option("--listen", sandboxListen, "Dirección y puerto (127.0.0.1:8790)");
  sandboxCmd->add_option("--data", sandboxData, "Carpeta de datos");
  sandboxCmd->add_flag("--faults", faults, "Operaciones de fallos simulados (para pruebas)");

  CLI11_PARSE(app, argc, argv);

  // The sandbox subcommand is checked first, then serve; with neither, the desktop window runs, or
  // exit 2 when the build lacks it.
  if (*sandboxCmd) return runSandbox(common, sandboxListen, sandboxData, faults);
  if (*serve) return runServe(common, listen, dataDir, dev);
#ifdef QM_HAVE_DESKTOP
  qm::host::DesktopOptions desk;
  desk.selftestScript = selftest;
  desk.screenshot = screenshot;
  desk.exitWhenReady = exitWhenReady;
  return runDesktopProgram(common, desk);
#else
  fmt::print(stderr, "Esta compilación no incluye la ventana de escritorio; use «quillmar serve».\n");
  return 2;
#endif
}
