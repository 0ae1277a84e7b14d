#pragma once
// A screen test's engine against the real sandbox on loopback: signing in, requests as the page
// sends them, the sandbox's test hooks and database, the desktop's local store, and probes that
// read answers.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <regex>

#include "client/core/engine.hpp"
#include "client/core/session/session_routes.hpp"
#include "client/core/shell/shell.hpp"
#include "client/core/store/local_store.hpp"
#include "client/core/store/test_file_port.hpp"
#include "client/core/test_support.hpp"
#include "sandbox/sandbox.hpp"

namespace qm::testing {

struct ScreenTest : ::testing::Test {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qm-screen-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // What the sandbox and the engine start with: a fixture changes them before SetUp or start().
  sandbox::SandboxOptions sandboxOptions = [] {
    sandbox::SandboxOptions o;
    o.apiKey = service::kDefaultApiKey;
    o.faults = true;  // the test hooks: injected faults, request counts
    return o;
  }();
  EngineOptions engineOptions = [] {
    EngineOptions o;
    // Nobody listens there: the outside services are out of reach.
    o.weatherGeocodingUrl = "http://127.0.0.1:9/search";
    o.weatherForecastUrl = "http://127.0.0.1:9/forecast";
    o.geocodingUrl = "http://127.0.0.1:9/search";
    return o;
  }();
  std::unique_ptr<sandbox::Sandbox> sandbox;
  std::unique_ptr<SettingsStore> store = SettingsStore::open(":memory:").value();
  std::unique_ptr<Engine> engine;
  // The desktop's local store, once opened.
  std::unique_ptr<store::testing::FilePort> localFile;
  std::unique_ptr<store::LocalStore> local;

  // The screens under test (the session's and the shell's are always there).
  virtual void registerScreens(Engine&) {}

  void SetUp() override { start(); }
  void TearDown() override {
    stop();
    std::filesystem::remove_all(dir);
  }

  // A fresh sandbox and engine with the options as they are now; the settings store stays.
  void start() {
    stop();
    std::filesystem::remove_all(dir);
    auto so = sandboxOptions;
    so.dataDir = dir;
    sandbox = sandbox::Sandbox::start(so).value();
    auto eo = engineOptions;
    eo.service = service::ServiceConfig{sandbox->apiRoot(), service::kDefaultApiKey, false};
    engine = std::make_unique<Engine>(eo, AssetSet::embedded(),
                                      Renderer::create(AssetSet::embedded().templates()).value(), *store);
    session::registerSessionRoutes(*engine);
    registerScreens(*engine);
    shell::registerShellRoutes(*engine);
  }
  void stop() {
    if (engine) engine->setLocalStore(nullptr);
    local.reset();
    localFile.reset();
    if (sandbox) sandbox->stop();
  }

  // The desktop's local store on a file of the test (desktop mode), with `seed` run on it.
  void openLocalStore(std::initializer_list<const char*> seed = {}) {
    localFile = std::make_unique<store::testing::FilePort>(dir / "quillmar.db");
    openLocalStore(*localFile);
    for (const char* sql : seed) ASSERT_TRUE(local->port().execute(sql, nlohmann::json::array())) << sql;
  }
  void openLocalStore(store::SqlPort& port) {
    auto opened = store::LocalStore::open(port);
    ASSERT_TRUE(opened) << opened.error();
    local = std::move(*opened);
    engine->setLocalStore(local.get());
  }

  // A signed-in user; an empty branch leaves the workspace unchosen.
  void signIn(const std::string& user, const std::string& branch = "1", const From& from = {}) {
    get("/login", false, from);
    post("/login", {{"username", user}, {"password", "demo1234"}}, false, from);
    if (!branch.empty()) post("/select-workspace", {{"empresa_id", "1"}, {"loc_id", branch}}, false, from);
  }
  static From browser(std::string profile) {
    From f;
    f.profile = std::move(profile);
    return f;
  }
  static From window(std::string id) {
    From f;
    f.window = std::move(id);
    return f;
  }
  static From target(std::string id) {
    From f;
    f.target = std::move(id);
    return f;
  }

  http::Request request(std::string method, std::string path, bool htmx, const From& from = {}) {
    return pageRequest(std::move(method), std::move(path), htmx, from);
  }
  http::Response get(std::string path, bool htmx = true, const From& from = {}) {
    return sendPage(*engine, *store, "GET", std::move(path), {}, htmx, from);
  }
  http::Response post(std::string path, const Fields& fields, bool htmx = true, const From& from = {}) {
    return sendPage(*engine, *store, "POST", std::move(path), fields, htmx, from);
  }
  // The page token of the browser, once it has asked for a page.
  std::string csrf(const From& from = {}) { return store->get(from.profile, "qm_csrf").value_or(""); }

  // The sandbox's test hooks ("/_faults", "/_stats"...).
  nlohmann::json control(const std::string& method, const std::string& path, const httplib::Params& fields = {}) {
    httplib::Client c("127.0.0.1", sandbox->port());
    httplib::Headers h{{"X-API-KEY", service::kDefaultApiKey}};
    std::string url = std::string(sandbox::kRootPath) + "/rest" + path;
    auto r = method == "GET" ? c.Get(url, h) : method == "DELETE" ? c.Delete(url, h) : c.Post(url, h, fields);
    return r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
  }
  // The sandbox's own database, for what no screen shows or does.
  SQLite::Database sandboxDb() const {
    SQLite::Database db((dir / "sandbox.db").string(), SQLite::OPEN_READWRITE);
    db.setBusyTimeout(5000);
    return db;
  }

  static bool has(const http::Response& res, std::string_view text) { return res.body.find(text) != std::string::npos; }
  static std::size_t count(const http::Response& res, std::string_view piece) {
    std::size_t n = 0;
    for (auto at = res.body.find(piece); at != std::string::npos; at = res.body.find(piece, at + piece.size())) ++n;
    return n;
  }
  // The first group of `pattern` in the answer, empty when it does not match.
  static std::string match(const http::Response& res, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(res.body, m, std::regex(pattern)) ? m[1].str() : "";
  }
  // The text inside the element with that id.
  static std::string textOf(const http::Response& res, const std::string& id) {
    return match(res, "id=\"" + id + "\"[^>]*>([^<]*)<");
  }
  // The answer's page events (HX-Trigger), an empty object when none.
  static nlohmann::json events(const http::Response& res) {
    auto t = nlohmann::json::parse(res.header("HX-Trigger").value_or(""), nullptr, false);
    return t.is_object() ? t : nlohmann::json::object();
  }
  // The answer's notices as JSON text, accents as they are.
  static std::string notices(const http::Response& res) {
    auto t = events(res);
    return t.contains("qm:notice") ? t["qm:notice"].dump() : "";
  }
  static bool noticed(const http::Response& res, std::string_view text) {
    return notices(res).find(text) != std::string::npos;
  }
  // An attribute's value as the page reads it.
  static std::string unescape(std::string text) {
    for (auto [from, to] : {std::pair{"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        text.replace(at, std::string_view(from).size(), to);
    return text;
  }
};

}  // namespace qm::testing
