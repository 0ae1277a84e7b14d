#pragma once
// The engine with every screen, against a sandbox service on loopback in its own folder: what the
// engine-side benchmarks drive, one window of one browser profile.
#include <unistd.h>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "client/core/engine.hpp"
#include "client/core/service/service_client.hpp"
#include "client/core/test_support.hpp"
#include "sandbox/sandbox.hpp"
#include "src/app_routes.hpp"

namespace qm::bench {

class SandboxEngine {
 public:
  explicit SandboxEngine(const std::string& name, AppMode mode = AppMode::WebServer)
      : dir_(std::filesystem::temp_directory_path() / ("qm-bench-" + name + "-" + std::to_string(::getpid()))) {
    sandbox::SandboxOptions so;
    so.dataDir = dir_;
    so.apiKey = service::kDefaultApiKey;
    sandbox_ = sandbox::Sandbox::start(so).value();
    EngineOptions o;
    o.mode = mode;
    o.service = service::ServiceConfig{sandbox_->apiRoot(), service::kDefaultApiKey, false};
    o.weatherGeocodingUrl = "http://127.0.0.1:9/search";
    o.weatherForecastUrl = "http://127.0.0.1:9/forecast";
    engine_ = std::make_unique<Engine>(o, AssetSet::embedded(),
                                       Renderer::create(AssetSet::embedded().templates()).value(), *store_);
    registerRoutes(*engine_);
  }
  ~SandboxEngine() {
    sandbox_->stop();
    std::filesystem::remove_all(dir_);
  }

  // A request of the bench window; a POST carries the form body and the page's token.
  http::Response send(std::string method, std::string path, std::string body = "", bool htmx = true) {
    auto r = testing::pageRequest(std::move(method), std::move(path), htmx, {"bench", "bench-window", ""});
    if (r.method == "POST") {
      r.headers["Content-Type"] = "application/x-www-form-urlencoded";
      r.body = body + "&_csrf=" + store_->get("bench", "qm_csrf").value_or("");
    }
    return engine_->handle(std::move(r));
  }
  static std::string form(std::initializer_list<std::pair<std::string, std::string>> fields) {
    std::string out;
    for (const auto& [k, v] : fields) out += http::urlEncode(k) + "=" + http::urlEncode(v) + "&";
    return out;
  }
  Engine& engine() { return *engine_; }
  SettingsStore& settings() { return *store_; }

  // Signed in to the demo company's main branch.
  void signIn(const std::string& user) {
    send("GET", "/login", "", false);
    send("POST", "/login", form({{"username", user}, {"password", "demo1234"}}), false);
    send("POST", "/select-workspace", form({{"empresa_id", "1"}, {"loc_id", "1"}}), false);
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::unique_ptr<SettingsStore> store_ = SettingsStore::open(":memory:").value();
  std::unique_ptr<Engine> engine_;
};

}  // namespace qm::bench
