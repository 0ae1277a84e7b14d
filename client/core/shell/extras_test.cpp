// The update banner and short links against the sandbox.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "client/core/shell/shell.hpp"
#include "sandbox/sandbox.hpp"

namespace qm::shell {

namespace {

struct Extras : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qm-extras-" + std::to_string(::getpid()));
  std::unique_ptr<sandbox::Sandbox> sandbox;
  std::unique_ptr<SettingsStore> store = SettingsStore::open(":memory:").value();
  std::unique_ptr<Engine> engine;

  void start(std::string latest, std::string download) {
    std::filesystem::remove_all(dir);
    sandbox::SandboxOptions so;
    so.dataDir = dir;
    so.apiKey = service::kDefaultApiKey;
    so.faults = true;
    so.latestVersion = std::move(latest);
    so.downloadUrl = std::move(download);
    so.versionNotes = "corrige la impresión";
    sandbox = sandbox::Sandbox::start(so).value();
    EngineOptions o;
    o.service = service::ServiceConfig{sandbox->apiRoot(), service::kDefaultApiKey, false};
    engine = std::make_unique<Engine>(o, AssetSet::embedded(),
                                      Renderer::create(AssetSet::embedded().templates()).value(), *store);
    registerShellRoutes(*engine);
  }
  void TearDown() override {
    if (sandbox) sandbox->stop();
    std::filesystem::remove_all(dir);
  }
  http::Response get(std::string path, bool htmx = true) {
    http::Request r;
    if (auto q = path.find('?'); q != std::string::npos) {
      r.query = http::parseQuery(path.substr(q + 1));
      path.resize(q);
    }
    r.path = std::move(path);
    r.profileId = "p";
    if (htmx) r.headers["HX-Request"] = "true";
    return engine->handle(r);
  }
  void addShortLink(const std::string& code, const std::string& url) {
    httplib::Client c("127.0.0.1", sandbox->port());
    c.Post(std::string(sandbox::kRootPath) + "/rest/_short_url", {{"X-API-KEY", service::kDefaultApiKey}},
           nlohmann::json{{"code", code}, {"long_url", url}}.dump(), "application/json");
  }
};

}  // namespace

TEST_F(Extras, NewerVersionShowsTheBannerWithAnHttpsInstaller) {
  start("v3.0.10", "http://inseguro.example/setup.exe");
  auto res = get("/shell/version?report=1");
  EXPECT_NE(res.body.find("ACTUALIZACIÓN DISPONIBLE"), std::string::npos);
  EXPECT_NE(res.body.find("¡Nueva versión v3.0.10 lista para instalar!"), std::string::npos);
  EXPECT_NE(res.body.find("(corrige la impresión)"), std::string::npos);
  EXPECT_EQ(res.body.find("http://inseguro"), std::string::npos);  // the installer only over https
  EXPECT_NE(res.header("HX-Trigger").value_or("").find("disponible"), std::string::npos);
}

TEST_F(Extras, SameVersionShowsNothingUnlessAsked) {
  start("3.0", "");
  auto silent = get("/shell/version");
  EXPECT_EQ(silent.body.find("ACTUALIZACI"), std::string::npos);
  EXPECT_FALSE(silent.header("HX-Trigger"));
  auto reported = get("/shell/version?report=1");
  EXPECT_NE(reported.header("HX-Trigger").value_or("").find("ltima versi"), std::string::npos);
}

TEST_F(Extras, ShortLinksMoveOnOnlyToWebAddresses) {
  start("3.0.0", "");
  addShortLink("abc", "https://cpe.example.pe/f001-123.pdf");
  addShortLink("mal", "javascript:alert(1)");
  auto good = get("/u/abc", false);
  EXPECT_NE(good.body.find(R"(content="1;url=https://cpe.example.pe/f001-123.pdf")"), std::string::npos);
  EXPECT_NE(good.body.find("Preparando documento"), std::string::npos);
  auto bad = get("/u/mal", false);
  EXPECT_EQ(bad.body.find("refresh"), std::string::npos);
  auto missing = get("/u/nada", false);
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body.find("refresh"), std::string::npos);
}

}  // namespace qm::shell
