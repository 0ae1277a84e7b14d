// Sign-in, workspace choice and sign-out through the engine against the sandbox.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"
#include "client/core/session/session_routes.hpp"
#include "client/core/shell/shell.hpp"
#include "sandbox/sandbox.hpp"

namespace qm::session {

namespace {

struct Flow : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qm-flow-" + std::to_string(::getpid()));
  std::unique_ptr<sandbox::Sandbox> sandbox;
  std::unique_ptr<SettingsStore> store = SettingsStore::open(":memory:").value();
  std::unique_ptr<Engine> engine;
  std::string csrf;

  void SetUp() override {
    std::filesystem::remove_all(dir);
    sandbox::SandboxOptions so;
    so.dataDir = dir;
    so.apiKey = service::kDefaultApiKey;
    sandbox = sandbox::Sandbox::start(so).value();
    EngineOptions o;
    o.service = service::ServiceConfig{sandbox->apiRoot(), service::kDefaultApiKey, false};
    engine = std::make_unique<Engine>(o, AssetSet::embedded(),
                                      Renderer::create(AssetSet::embedded().templates()).value(), *store);
    registerSessionRoutes(*engine);
    shell::registerShellRoutes(*engine);
    engine->handle(get("/login"));
    csrf = store->get("p", "qm_csrf").value();
  }
  void TearDown() override {
    sandbox->stop();
    std::filesystem::remove_all(dir);
  }
  static http::Request get(std::string path) {
    http::Request r;
    r.path = std::move(path);
    r.profileId = "p";
    return r;
  }
  http::Response post(std::string path, std::string body) {
    http::Request r = get(std::move(path));
    r.method = "POST";
    r.headers["Content-Type"] = "application/x-www-form-urlencoded";
    r.body = std::move(body) + "&_csrf=" + csrf;
    return engine->handle(r);
  }
};

}  // namespace

TEST_F(Flow, SignInChooseABranchSignOut) {
  auto wrong = post("/login", "username=cajero&password=nada");
  EXPECT_EQ(wrong.status, 200);
  EXPECT_NE(wrong.body.find("login-error"), std::string::npos);
  EXPECT_NE(wrong.body.find("value=\"cajero\""), std::string::npos);  // the user name stays
  EXPECT_FALSE(store->get("p", kToken));

  auto ok = post("/login", "username=dueno&password=demo1234");
  EXPECT_EQ(ok.status, 303);
  EXPECT_EQ(ok.header("Location"), "/select-workspace");
  EXPECT_TRUE(store->get("p", kToken));

  auto choose = engine->handle(get("/select-workspace"));
  EXPECT_NE(choose.body.find("Selecciona tu espacio de trabajo"), std::string::npos);
  EXPECT_NE(choose.body.find("Sede Norte"), std::string::npos);

  auto firstToken = store->get("p", kToken).value();
  auto entered = post("/select-workspace", "empresa_id=1&loc_id=2");
  EXPECT_EQ(entered.header("Location"), "/");
  EXPECT_NE(store->get("p", kToken).value(), firstToken);  // a token per workspace
  auto start = engine->handle(get("/"));                   // the owner's start page: the dashboard
  EXPECT_NE(start.body.find("Sede Norte"), std::string::npos);
  EXPECT_NE(start.body.find("id=\"qm-sidebar\""), std::string::npos);

  auto out = post("/logout", "");
  EXPECT_EQ(out.header("Location"), "/login");
  EXPECT_FALSE(store->get("p", kToken));
  EXPECT_FALSE(store->get("p", kUser));
  EXPECT_FALSE(store->get("p", kCompanies));
  EXPECT_EQ(engine->handle(get("/select-workspace")).header("Location"), "/login");
}

TEST_F(Flow, ACashierSeesOnlyItsBranchAndCannotEnterAnother) {
  post("/login", "username=cajero&password=demo1234");
  auto page = engine->handle(get("/select-workspace"));
  EXPECT_NE(page.body.find("Sede Principal"), std::string::npos);
  EXPECT_EQ(page.body.find("Sede Norte"), std::string::npos);
  auto refused = post("/select-workspace", "empresa_id=1&loc_id=2");
  EXPECT_EQ(refused.header("Location"), "/select-workspace");
  auto user = nlohmann::json::parse(store->get("p", kUser).value());
  EXPECT_EQ(user["location"]["id"], 1);  // still where it was
}

}  // namespace qm::session

namespace qm::session {

TEST_F(Flow, ChoosingTheCurrentWorkspaceAsksNothing) {
  post("/login", "username=dueno&password=demo1234");
  auto token = store->get("p", kToken).value();
  auto user = nlohmann::json::parse(store->get("p", kUser).value());
  auto company = idText(user["location"]["idempresa"]);
  auto branch = idText(user["location"]["id"]);
  http::Request r = get("/empresa/cambiar");
  r.method = "POST";
  r.headers["HX-Request"] = "true";
  r.headers["Content-Type"] = "application/x-www-form-urlencoded";
  r.body = "empresa_id=" + company + "&loc_id=" + branch + "&_csrf=" + csrf;
  auto same = engine->handle(r);
  EXPECT_NE(same.header("HX-Trigger").value_or("").find("qm:close-dialog"), std::string::npos);
  EXPECT_EQ(store->get("p", kToken).value(), token);  // no select_context: the token would change

  r.body = "empresa_id=" + company + "&loc_id=2&_csrf=" + csrf;
  auto other = engine->handle(r);
  EXPECT_EQ(other.header("HX-Refresh"), "true");
  EXPECT_NE(store->get("p", kToken).value(), token);
}

}  // namespace qm::session
