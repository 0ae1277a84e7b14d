#pragma once
// A screen test's engine against the real sandbox on loopback: signing in, requests as the page
// sends them, the sandbox's test hooks, and reading answers.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "client/core/engine.hpp"
#include "client/core/session/session_routes.hpp"
#include "client/core/shell/shell.hpp"
#include "sandbox/sandbox.hpp"

namespace qm::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct ScreenTest : ::testing::Test {
  AppMode appMode = AppMode::WebServer;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qm-screen-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<sandbox::Sandbox> sandbox;
  std::unique_ptr<SettingsStore> store = SettingsStore::open(":memory:").value();
  std::unique_ptr<Engine> engine;

  // The screens under test.
  virtual void registerScreens(Engine& e) = 0;

  void SetUp() override {
    std::filesystem::remove_all(dir);
    sandbox::SandboxOptions so;
    so.dataDir = dir;
    so.apiKey = service::kDefaultApiKey;
    so.faults = true;
    sandbox = sandbox::Sandbox::start(so).value();
    EngineOptions o;
    o.mode = appMode;
    o.service = service::ServiceConfig{sandbox->apiRoot(), service::kDefaultApiKey, false};
    o.weatherGeocodingUrl = "http://127.0.0.1:9/search";
    o.weatherForecastUrl = "http://127.0.0.1:9/forecast";
    engine = std::make_unique<Engine>(o, AssetSet::embedded(),
                                      Renderer::create(AssetSet::embedded().templates()).value(), *store);
    session::registerSessionRoutes(*engine);
    registerScreens(*engine);
    shell::registerShellRoutes(*engine);
  }
  void TearDown() override {
    if (sandbox) sandbox->stop();
    std::filesystem::remove_all(dir);
  }

  void signIn(const std::string& user, const std::string& branch = "1") {
    get("/login", false);
    post("/login", {{"username", user}, {"password", "demo1234"}}, false);
    post("/select-workspace", {{"empresa_id", "1"}, {"loc_id", branch}}, false);
  }
  http::Request request(std::string method, std::string path, bool htmx) {
    http::Request r;
    r.method = std::move(method);
    if (auto q = path.find('?'); q != std::string::npos) {
      r.query = http::parseQuery(path.substr(q + 1));
      path.resize(q);
    }
    r.path = std::move(path);
    r.profileId = "p";
    r.headers["X-QM-Window"] = "tab-1";
    if (htmx) r.headers["HX-Request"] = "true";
    return r;
  }
  http::Response get(std::string path, bool htmx = true) {
    return engine->handle(request("GET", std::move(path), htmx));
  }
  http::Response post(std::string path, const Fields& fields, bool htmx = true) {
    auto r = request("POST", std::move(path), htmx);
    r.headers["Content-Type"] = "application/x-www-form-urlencoded";
    for (const auto& [k, v] : fields) r.body += http::urlEncode(k) + "=" + http::urlEncode(v) + "&";
    r.body += "_csrf=" + store->get("p", "qm_csrf").value_or("");
    return engine->handle(r);
  }
  // The sandbox's test hooks ("/_faults", "/_stats").
  nlohmann::json control(const std::string& method, const std::string& path, const httplib::Params& fields = {}) {
    httplib::Client c("127.0.0.1", sandbox->port());
    httplib::Headers h{{"X-API-KEY", service::kDefaultApiKey}};
    std::string url = std::string(sandbox::kRootPath) + "/rest" + path;
    auto r = method == "GET" ? c.Get(url, h) : method == "DELETE" ? c.Delete(url, h) : c.Post(url, h, fields);
    return r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
  }

  static bool has(const http::Response& res, std::string_view text) { return res.body.find(text) != std::string::npos; }
  // The answer's page events (HX-Trigger), an empty object when none.
  static nlohmann::json events(const http::Response& res) {
    auto t = nlohmann::json::parse(res.header("HX-Trigger").value_or(""), nullptr, false);
    return t.is_object() ? t : nlohmann::json::object();
  }
  static std::string notices(const http::Response& res) {
    auto t = events(res);
    return t.contains("qm:notice") ? t["qm:notice"].dump(-1, ' ', false) : "";
  }
  static std::string textOf(const http::Response& res, const std::string& id) {
    std::smatch m;
    std::regex re("id=\"" + id + "\"[^>]*>([^<]*)<");
    return std::regex_search(res.body, m, re) ? m[1].str() : "";
  }
};

}  // namespace qm::testing
