// The update banner and short links against the sandbox.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "client/core/screen_test.hpp"
#include "sandbox/core/server.hpp"

namespace qm::shell {

namespace {

struct Extras : testing::ScreenTest {
  void SetUp() override {}  // each test starts with the version it needs
  // The service announces `latest` (at `download`); the weather answers at `weatherRoot`.
  void startWith(std::string latest, std::string download, const std::string& weatherRoot = "http://127.0.0.1:9") {
    sandboxOptions.latestVersion = std::move(latest);
    sandboxOptions.downloadUrl = std::move(download);
    sandboxOptions.versionNotes = "corrige la impresión";
    engineOptions.weatherGeocodingUrl = weatherRoot + "/search";
    engineOptions.weatherForecastUrl = weatherRoot + "/forecast";
    ScreenTest::start();
  }
};

}  // namespace

TEST_F(Extras, NewerVersionShowsTheBannerWithAnHttpsInstaller) {
  startWith("v3.0.10", "http://inseguro.example/setup.exe");
  auto res = get("/shell/version?report=1");
  EXPECT_NE(res.body.find("ACTUALIZACIÓN DISPONIBLE"), std::string::npos);
  EXPECT_NE(res.body.find("¡Nueva versión v3.0.10 lista para instalar!"), std::string::npos);
  EXPECT_NE(res.body.find("(corrige la impresión)"), std::string::npos);
  EXPECT_EQ(res.body.find("http://inseguro"), std::string::npos);  // the installer only over https
  EXPECT_NE(res.header("HX-Trigger").value_or("").find("disponible"), std::string::npos);
}

TEST_F(Extras, SameVersionShowsNothingUnlessAsked) {
  startWith("3.0", "");
  auto silent = get("/shell/version");
  EXPECT_EQ(silent.body.find("ACTUALIZACI"), std::string::npos);
  EXPECT_FALSE(silent.header("HX-Trigger"));
  auto reported = get("/shell/version?report=1");
  EXPECT_NE(reported.header("HX-Trigger").value_or("").find("ltima versi"), std::string::npos);
}

TEST_F(Extras, ShortLinksMoveOnOnlyToWebAddresses) {
  startWith("3.0.0", "");
  control("POST", "/_short_url", {{"code", "abc"}, {"long_url", "https://cpe.example.pe/f001-123.pdf"}});
  control("POST", "/_short_url", {{"code", "mal"}, {"long_url", "javascript:alert(1)"}});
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

namespace qm::shell {

TEST_F(Extras, HeaderSearchFindsCustomersFromTwoCharacters) {
  startWith("3.0.0", "");
  signIn("dueno", "");
  EXPECT_EQ(get("/shell/clientes?q=a").body.find("qm-search-list"), std::string::npos);
  auto found = get("/shell/clientes?q=2099");
  EXPECT_NE(found.body.find("/clientes/"), std::string::npos);
  EXPECT_NE(found.body.find("2099"), std::string::npos);
  auto none = get("/shell/clientes?q=zzzz");
  EXPECT_NE(none.body.find("No se encontraron clientes"), std::string::npos);
}

TEST_F(Extras, WeatherFromTheOutsideServiceOrPlainlyNone) {
  httplib::Server weather;
  weather.Get("/search", [](const httplib::Request& req, httplib::Response& res) {
    EXPECT_EQ(req.get_param_value("language"), "es");
    res.set_content(R"({"results":[{"latitude":-12.05,"longitude":-77.04}]})", "application/json");
  });
  weather.Get("/forecast", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"current":{"temperature_2m":18.6,"weather_code":2,"is_day":1}})", "application/json");
  });
  int port = weather.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { weather.listen_after_bind(); });
  startWith("3.0.0", "", "http://127.0.0.1:" + std::to_string(port));
  signIn("dueno", "");
  auto shown = get("/shell/clima");
  EXPECT_NE(shown.body.find("19° · "), std::string::npos) << shown.body;
  EXPECT_NE(shown.body.find("Nublado"), std::string::npos);
  weather.stop();
  serving.join();

  startWith("3.0.0", "");  // nothing answers there
  signIn("dueno", "");
  EXPECT_NE(get("/shell/clima").body.find("—° · Clima no disponible"), std::string::npos);
}

}  // namespace qm::shell

namespace qm::shell {

TEST_F(Extras, PushSubscriptionGoesToTheServiceWithTheSession) {
  startWith("3.0.0", "");
  signIn("dueno", "2");
  // What app.js posts: JSON with the page token in its header.
  auto send = [&](const std::string& body) {
    auto r = request("POST", "/backend/seller/rest/whatsapp/push/subscribe", false);
    r.headers["Content-Type"] = "application/json";
    r.headers["X-CSRF-Token"] = csrf();
    r.body = body;
    return engine->handle(r);
  };
  // Only a web-push address over https, with both keys, is passed on.
  EXPECT_EQ(send(R"({"endpoint":"http://push.example/x","p256dh":"k","auth":"a"})").status, 400);
  EXPECT_EQ(send(R"({"endpoint":"https://push.example/x","p256dh":"k"})").status, 400);
  auto sent = send(R"({"endpoint":"https://push.example/abc","p256dh":"BPk","auth":"au","loc":99})");
  EXPECT_EQ(sent.status, 204);
  auto& storage = static_cast<sandbox::Server&>(*sandbox).storage();
  auto row = storage.read([](SQLite::Database& db) {
    return sandbox::selectOne(db,
                              "SELECT location_id, employee_id, idempresa FROM push_subscriptions WHERE endpoint = ?",
                              std::string("https://push.example/abc"));
  });
  // The branch and employee are the session's, whatever the page claimed.
  EXPECT_EQ(row["location_id"], 2);
  EXPECT_EQ(row["employee_id"], 101);
  EXPECT_EQ(row["idempresa"], 1);
}

}  // namespace qm::shell
