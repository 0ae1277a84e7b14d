#pragma once
// The engine: one request in, one response out, whatever the transport. It resolves
// the browser's settings profile, applies the security checks, routes to a screen's
// handler or serves the asset set, and sends notices along with the answer.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/core/asset_set.hpp"
#include "client/core/host_printer.hpp"
#include "client/core/http.hpp"
#include "client/core/notices.hpp"
#include "client/core/realtime/relay.hpp"
#include "client/core/render.hpp"
#include "client/core/router.hpp"
#include "client/core/security.hpp"
#include "client/core/service/service_client.hpp"
#include "client/core/settings_store.hpp"

namespace qm {

namespace store {
class LocalStore;
}

enum class AppMode { Desktop, WebServer };

struct EngineOptions {
  AppMode mode = AppMode::WebServer;
  security::Policy policy;
  service::ServiceConfig service;  // where the Remote service (or the sandbox) answers
  bool devPages = false;           // the component gallery, for browser tests
  // Outside services of the footer's weather (settings; empty turns the weather off).
  std::string weatherGeocodingUrl = "https://geocoding-api.open-meteo.com/v1/search";
  std::string weatherForecastUrl = "https://api.open-meteo.com/v1/forecast";
  // The public geocoder of the delivery address search (a setting; empty turns the search off).
  std::string geocodingUrl = "https://nominatim.openstreetmap.org/search";
  // The realtime channel: off in tests; the address is the service's "/ws" unless set.
  bool realtime = false;
  std::string realtimeUrl;
  // The service's public push key (P-256, 65 bytes in base64). Public by nature; a setting.
  std::string pushPublicKey =
      "BKZeXb6g9SoHzn1+6mpaK26E4I48SBzCCF+8BCbg89cjuTJxbgY7dGpuUJ/Qa501MBAzO6B53PdfNM8FbZDaYqI=";
};

inline constexpr const char* kProductName = "Quillmar";
inline constexpr const char* kProductVersion = "3.0.0";
inline constexpr const char* kAppId = "com.brevik.quillmar";
inline constexpr const char* kProfileCookie = "qm_profile";
inline constexpr const char* kDesktopProfile = "desktop";

class Engine {
 public:
  Engine(EngineOptions options, const AssetSet& assets, Renderer renderer, SettingsStore& store);

  Router& router() { return router_; }
  // The client page: what every path that is neither a route nor an asset shows.
  void setClientPage(Handler h) { clientPage_ = std::move(h); }

  http::Response handle(http::Request req);

  const EngineOptions& options() const { return options_; }
  // The web server learns its port only after binding.
  void setPolicy(security::Policy policy) { options_.policy = std::move(policy); }
  const AssetSet& assets() const { return assets_; }
  const Renderer& renderer() const { return renderer_; }
  SettingsStore& store() { return store_; }
  WindowStore& windows() { return windows_; }
  service::ServiceHub& serviceHub() { return serviceHub_; }
  realtime::Relay& relay() { return *relay_; }
  // The desktop's offline store (null in the browser, or when it could not be opened).
  store::LocalStore* localStore() { return localStore_; }
  void setLocalStore(store::LocalStore* s) { localStore_ = s; }
  // The desktop host's printers (null in the browser build).
  HostPrinter* hostPrinter() { return hostPrinter_; }
  void setHostPrinter(HostPrinter* p) { hostPrinter_ = p; }

  // Long-lived companions (the desktop's synchronisation worker), by name. They go before
  // anything else of the engine, so a companion's thread may use the engine to the end.
  void setCompanion(const std::string& name, std::shared_ptr<void> companion);
  void* companion(const std::string& name);

  // Notices waiting for the profile's next full page (after a redirect).
  void keepForNextPage(const std::string& profile, std::vector<Notice> notices);
  std::vector<Notice> takeKept(const std::string& profile);

 private:
  std::string resolveProfile(const http::Request& req, http::Response& out);
  std::string csrfTokenFor(const std::string& profile);
  http::Response serveAsset(const http::Request& req, const Asset& asset) const;
  http::Response dispatch(Ctx& ctx);

  EngineOptions options_;
  const AssetSet& assets_;
  Renderer renderer_;
  SettingsStore& store_;
  WindowStore windows_;
  service::ServiceHub serviceHub_;
  std::unique_ptr<realtime::Relay> relay_;
  store::LocalStore* localStore_ = nullptr;
  HostPrinter* hostPrinter_ = nullptr;
  Router router_;
  Handler clientPage_;
  std::mutex keptMutex_;
  std::map<std::string, std::vector<Notice>> kept_;
  std::mutex companionsMutex_;
  std::map<std::string, std::shared_ptr<void>> companions_;  // last: destroyed first
};

// What a handler works with.
class Ctx {
 public:
  Ctx(const http::Request& request, Engine& engine, std::string profile, std::string csrf);

  const http::Request& req;
  Engine& engine;
  Settings settings;   // the client settings store of this browser (or the desktop)
  std::string window;  // per-window store id ("" when the page sent none)
  PathParams params;
  std::vector<Notice> notices;

  bool isDesktop() const { return engine.options().mode == AppMode::Desktop; }
  const std::string& csrfToken() const { return csrf_; }
  void notice(Notice n) { notices.push_back(std::move(n)); }

  // The service client for this request: session headers from this profile, failures
  // as notices of this answer, a 401 signs out and goes to "/login".
  service::ServiceClient service();
  // The page the user is on (for an htmx request, the page that sent it).
  std::string currentPath() const;
  bool signedOut = false;

  std::optional<std::string> windowGet(std::string_view key) const;
  void windowSet(std::string_view key, std::string value);
  // A record kept as it is for this window (see WindowStore::getObject); null when absent.
  std::shared_ptr<const void> windowObject(std::string_view key) const;
  void setWindowObject(std::string_view key, std::shared_ptr<const void> value);

  // The screen template inside the layout, or alone for an htmx request (same partial).
  http::Response page(std::string_view tpl, const nlohmann::json& model, std::string_view title);
  http::Response fragment(std::string_view tpl, const nlohmann::json& model, int status = 200);
  http::Response redirect(std::string location) { return http::Response::redirect(req, std::move(location)); }
  // A failure answered in place: the notice and an empty 200 htmx swap (or the page).
  http::Response failure(std::string message, int status = 200);

 private:
  std::string csrf_;
};

// Element ids used by htmx targets and browser tests come from here, never typed twice:
// domId("order", 42, "status") == "order-42-status".
template <typename... Parts>
std::string domId(const Parts&... parts) {
  std::string out;
  auto add = [&out](const auto& p) {
    if (!out.empty()) out.push_back('-');
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(p)>>)
      out += std::to_string(p);
    else
      out += std::string(p);
  };
  (add(parts), ...);
  return out;
}

}  // namespace qm
