// The service client against the sandbox service on loopback, including its fault modes.
#include "client/core/service/service_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "client/core/engine.hpp"
#include "client/core/service/system_ops.hpp"
#include "sandbox/sandbox.hpp"

namespace qm::service {

using nlohmann::json;

namespace {

// The same key starts the sandbox, goes into the hub's config and is sent by `control`, so client
// requests and test operations are both accepted.
constexpr const char* kKey = "0123456789abcdef01234567";

// One sandbox serves the whole suite, with fault modes switched on. Each test gets a fresh
// settings store, hub and listener, so settings and reports never carry over between tests.
class SandboxFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the directory name keeps concurrent test processes apart, and `remove_all`
    // clears what an earlier run left behind.
    dir_ = std::filesystem::temp_directory_path() / ("qm-service-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    sandbox::SandboxOptions o;
    o.dataDir = dir_;
    o.apiKey = kKey;
    o.faults = true;
    // `value()` throws when the sandbox could not start, which fails the suite setup. `release()`
    // moves ownership to the static raw pointer, which is freed in TearDownTestSuite.
    sandbox_ = sandbox::Sandbox::start(o).value().release();
  }
  static void TearDownTestSuite() {
    // Stops the sandbox before deleting it, and only then removes its data directory.
    sandbox_->stop();
    delete sandbox_;
    std::filesystem::remove_all(dir_);
  }

  void SetUp() override {
    store_ = SettingsStore::open(":memory:").value();
    hub_ = std::make_unique<ServiceHub>(ServiceConfig{sandbox_->apiRoot(), kKey, false});
    hub_->setConnectionListener([this](bool up) { reports_.push_back(up); });
    // Clears any fault a previous test armed but did not use up, so each test starts with none
    // pending.
    control("DELETE", "/_faults", "");
  }

  // A new client per call, whose hooks write into the fixture's vectors and flag. `path` is the
  // page the user is on, and it decides what a 401 does. It uses the same store and profile "p" as
  // `settings()`, so values set there reach the client's next request.
  ServiceClient client(std::string path = "/ventas") {
    ClientHooks hooks;
    hooks.notice = [this](Notice n) { notices_.push_back(std::move(n)); };
    hooks.signedOut = [this] { signedOut_ = true; };
    hooks.currentPath = std::move(path);
    return ServiceClient(*hub_, Settings(*store_, "p"), std::move(hooks));
  }
  Settings settings() { return Settings(*store_, "p"); }

  // Talks to the sandbox's test operations directly.
  static json control(const std::string& method, const std::string& path, const std::string& jsonBody) {
    // Goes around ServiceClient, so control calls add no reports or notices.
    httplib::Client c("127.0.0.1", sandbox_->port());
    httplib::Headers h{{"X-API-KEY", kKey}};
    std::string url = std::string(sandbox::kRootPath) + "/rest" + path;
    // Any method other than GET or DELETE is sent as a POST with `jsonBody`.
    httplib::Result r = method == "GET"      ? c.Get(url, h)
                        : method == "DELETE" ? c.Delete(url, h)
                                             : c.Post(url, h, jsonBody, "application/json");
    // No answer yields null. Parsing without exceptions turns a non-JSON body into a discarded
    // value instead of throwing.
    if (!r) return nullptr;
    return json::parse(r->body, nullptr, false);
  }
  static void fault(const std::string& mode, int count = 1, int ms = 0) {
    control("POST", "/_faults", json{{"mode", mode}, {"count", count}, {"ms", ms}}.dump());
  }
  static long received(const std::string& path) {
    auto stats = control("GET", "/_stats", "");
    // Accepts the stats either wrapped in "data" or bare, and the counts either under "paths" or
    // at the top. A path that was never hit counts as 0.
    const json* counts = stats.contains("data") ? &stats["data"] : &stats;
    if (counts->contains("paths")) counts = &(*counts)["paths"];
    return counts->value(path, 0L);
  }

  static inline std::filesystem::path dir_;
  static inline sandbox::Sandbox* sandbox_ = nullptr;
  std::unique_ptr<SettingsStore> store_;
  std::unique_ptr<ServiceHub> hub_;
  std::vector<bool> reports_;
  std::vector<Notice> notices_;
  bool signedOut_ = false;
};

template <typename E>
const json& echoed(const std::expected<ServiceResponse, E>& r) {
  // A failed result returns this static null, so the reference handed back always points at a live
  // object.
  static const json none;
  if (!r) return none;
  return r->json.contains("data") ? r->json["data"] : r->json;
}

}  // namespace

TEST_F(SandboxFixture, SendsEveryEncoding) {
  auto c = client();
  RequestOptions withQuery;
  // Spaces and non-ASCII characters must come back unchanged after query encoding.
  withQuery.query = {{"search", "café con leche"}, {"page", "2"}};
  auto get = c.get("/_echo", withQuery);
  ASSERT_TRUE(get) << get.error().message;
  EXPECT_EQ(echoed(get)["method"], "GET");
  EXPECT_EQ(echoed(get)["query"]["search"], "café con leche");

  FormBody form;
  // The nested array must arrive as JSON text and the null field must be dropped. The bool and the
  // number arrive as the strings "true" and "12.5".
  form.fields = {{"nombre", "Ñandú SAC"},
                 {"items", json::array({{{"id", 1}, {"cantidad", 2}}})},
                 {"nada", nullptr},
                 {"activo", true},
                 {"precio", 12.5}};
  auto posted = c.post("/_echo", form);
  ASSERT_TRUE(posted) << posted.error().message;
  const auto& f = echoed(posted);
  EXPECT_NE(f["content_type"].get<std::string>().find("application/x-www-form-urlencoded"), std::string::npos);
  EXPECT_EQ(f["body"]["nombre"], "Ñandú SAC");
  EXPECT_EQ(json::parse(f["body"]["items"].get<std::string>()), json::parse(R"([{"id":1,"cantidad":2}])"));
  EXPECT_FALSE(f["body"].contains("nada"));  // no value, no field
  EXPECT_EQ(f["body"]["activo"], "true");
  EXPECT_EQ(f["body"]["precio"], "12.5");

  auto asJson = c.post("/_echo", JsonBody{{{"items", {1, 2}}, {"cliente", {{"numdoc", "20100070970"}}}}});
  ASSERT_TRUE(asJson);
  EXPECT_EQ(echoed(asJson)["body"]["cliente"]["numdoc"], "20100070970");

  MultipartBody multipart;
  multipart.fields = {{"nombre", "Galleta"}, {"imagen_vieja", nullptr}, {"precio", 3}};
  multipart.files.push_back({"imagen", "galleta.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8)});
  // Called after `fields` is assigned, because assigning `fields` afterwards would wipe out
  // `_method`.
  multipart.asPut();
  auto up = c.post("/_echo", multipart);
  ASSERT_TRUE(up);
  const auto& m = echoed(up);
  EXPECT_NE(m["content_type"].get<std::string>().find("multipart/form-data"), std::string::npos);
  EXPECT_EQ(m["body"]["_method"], "PUT");
  EXPECT_EQ(m["body"]["nombre"], "Galleta");
  EXPECT_FALSE(m["body"].contains("imagen_vieja"));
  EXPECT_EQ(m["files"][0]["filename"], "galleta.png");
  EXPECT_EQ(m["files"][0]["size"], 8);

  auto deleted = c.del("/_echo", withQuery);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(echoed(deleted)["method"], "DELETE");
  EXPECT_EQ(echoed(deleted)["query"]["page"], "2");
}

TEST_F(SandboxFixture, AddsSessionHeadersFromTheSettingsOfEachRequest) {
  // The client is created before the token exists, which proves the headers are read from settings
  // on each request.
  auto c = client();
  auto bare = c.get("/_echo");
  ASSERT_TRUE(bare);
  EXPECT_EQ(echoed(bare)["headers"]["x-api-key"], kKey);
  EXPECT_FALSE(echoed(bare)["headers"].contains("authorization"));
  EXPECT_FALSE(echoed(bare)["headers"].contains("x-location"));

  settings().set("qm_token", "tok123");
  // "x-location" comes from `location.id` inside the stored user JSON.
  settings().set("qm_user", R"({"id":3,"location":{"id":"2"}})");
  auto signedIn = c.get("/_echo");
  EXPECT_EQ(echoed(signedIn)["headers"]["authorization"], "Bearer tok123");
  EXPECT_EQ(echoed(signedIn)["headers"]["x-location"], "2");

  // A user value that is not JSON still lets the request go through; only the "x-location" header
  // is left out.
  settings().set("qm_user", "{no es json");
  auto broken = c.get("/_echo");
  ASSERT_TRUE(broken);
  EXPECT_FALSE(echoed(broken)["headers"].contains("x-location"));
}

TEST_F(SandboxFixture, PendingSaleOfAnotherSessionIsNeverSent) {
  settings().set("qm_token", "actual");
  auto c = client();
  // Counting before and after proves the refused request never reached the sandbox.
  long before = received("/_echo");
  RequestOptions o;
  o.offlineSessionToken = "anterior";
  auto r = c.post("/_echo", JsonBody{{{"total", 10}}}, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "La sesión de la venta pendiente cambió");
  EXPECT_EQ(received("/_echo"), before);
  // Once the pending token equals the current "qm_token", the same request goes through.
  o.offlineSessionToken = "actual";
  EXPECT_TRUE(c.post("/_echo", JsonBody{{{"total", 10}}}, o));
}

TEST_F(SandboxFixture, FailuresBecomeOneMessageANoticeAndTheOnlineFlag) {
  struct Case {
    const char* mode;
    int status;
    const char* message;  // contained in the message
    bool reportsOffline;
    int count;  // libcurl retries once on a fresh connection when a reused one dies
  } cases[] = {
      {"500", 500, "", true, 1},
      {"503", 503, "", true, 1},
      {"html", 502, "", true, 1},
      {"drop", 0, "conexión", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    reports_.clear();
    notices_.clear();
    // Arms the case's fault for `count` requests; the "drop" case needs 2.
    fault(c.mode, c.count);
    // The hub is shared across iterations, which is why `reports_` and `notices_` are cleared
    // first. Each failure must give exactly one report and one notice.
    auto r = client().get("/version_check");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, c.status);
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
    EXPECT_LE(r.error().message.size(), 300u * 4);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0], !c.reportsOffline);
    ASSERT_EQ(notices_.size(), 1u);
    // The notice's id, duration and kind are the same for every failure mode in the table.
    EXPECT_EQ(notices_[0].id, "api-error");
    EXPECT_EQ(notices_[0].durationMs, 6000);
    EXPECT_EQ(notices_[0].kind, Notice::Kind::Error);
  }
  // The next good answer says the service is back.
  reports_.clear();
  // Every armed fault has been used up by now, so this answer succeeds and reports true.
  ASSERT_TRUE(client().get("/version_check"));
  EXPECT_EQ(reports_, std::vector<bool>{true});
}

TEST_F(SandboxFixture, NotFoundShowsItsNoticeButKeepsTheServiceOnline) {
  auto r = client().get("/no_existe");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 404);
  // A 404 is an answer that fails without calling the listener at all, so reachability stays at
  // its last value.
  EXPECT_TRUE(reports_.empty());  // neither online nor offline: it answered
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_TRUE(hub_->lastReachable());
}

TEST_F(SandboxFixture, TwoQuickFailuresShareTheNoticeId) {
  // A count of 2 makes both calls fail, and each call raises its own notice.
  fault("500", 2);
  auto c = client();
  EXPECT_FALSE(c.get("/version_check"));
  EXPECT_FALSE(c.get("/version_check"));
  ASSERT_EQ(notices_.size(), 2u);
  EXPECT_EQ(notices_[0].id, notices_[1].id);  // the page replaces the first with the second
}

TEST_F(SandboxFixture, ExpiredSessionSignsOutWithoutANotice) {
  settings().set("qm_token", "viejo");
  settings().set("qm_user", R"({"location":{"id":"1"}})");
  fault("401");
  auto r = client("/ventas").get("/version_check");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 401);
  EXPECT_TRUE(signedOut_);
  EXPECT_TRUE(notices_.empty());
  // Both session settings are gone: `get` returns an empty value for each.
  EXPECT_FALSE(settings().get("qm_token"));
  EXPECT_FALSE(settings().get("qm_user"));
}

TEST_F(SandboxFixture, AttendanceKioskPageKeepsItsSessionOn401) {
  settings().set("qm_token", "kiosko");
  fault("401");
  // On this page a 401 keeps "qm_token" and signs nobody out; the failure shows as an ordinary
  // notice instead.
  auto r = client("/planilla/marcacion/").get("/version_check");
  ASSERT_FALSE(r);
  EXPECT_FALSE(signedOut_);
  EXPECT_EQ(settings().get("qm_token"), "kiosko");
  EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(SandboxFixture, OptionsSilenceTimeoutAcceptAndCancel) {
  RequestOptions quiet;
  quiet.skipErrorToast = true;
  fault("500");
  // Silencing drops only the notice; the call still returns the failure.
  EXPECT_FALSE(client().get("/version_check", quiet));
  EXPECT_TRUE(notices_.empty());

  RequestOptions quick;
  quick.timeoutMs = 300;
  // The answer is delayed 3000 ms against a 300 ms timeout. The 2000 ms bound leaves slack while
  // still proving the timeout fired, and status 0 means no answer arrived.
  fault("slow", 1, 3000);
  auto t0 = std::chrono::steady_clock::now();
  auto late = client().get("/version_check", quick);
  ASSERT_FALSE(late);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
  EXPECT_EQ(late.error().status, 0);

  RequestOptions any;
  any.acceptBelow500 = true;
  // With `acceptBelow500`, the 404 comes back as a successful response whose status the caller
  // reads.
  auto notFound = client().get("/no_existe", any);
  ASSERT_TRUE(notFound);  // an answer to inspect, not a failure
  EXPECT_EQ(notFound->status, 404);

  // The timeout call above raised a notice, so clearing here lets the last check see only what
  // cancellation produced.
  notices_.clear();
  RequestOptions cancellable;
  cancellable.cancel = std::make_shared<CancelToken>();
  fault("slow", 1, 3000);
  // Cancels after 150 ms while `get` waits on a 3000 ms answer. The thread is joined before the
  // assertions so it never outlives the token's use.
  std::thread canceller([token = cancellable.cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    token->cancel();
  });
  t0 = std::chrono::steady_clock::now();
  auto abandoned = client().get("/version_check", cancellable);
  auto took = std::chrono::steady_clock::now() - t0;
  canceller.join();
  ASSERT_FALSE(abandoned);
  EXPECT_TRUE(abandoned.error().cancelled);
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_TRUE(notices_.empty());  // nobody is left to read it
}

TEST_F(SandboxFixture, BinaryAnswersKeepTheirBytes) {
  RequestOptions binary;
  binary.binary = true;
  // `binary` keeps `json` null even though the body is JSON text, which is why the test searches
  // the raw body instead.
  auto r = client().get("/version_check", binary);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->json.is_null());
  EXPECT_NE(r->body.find("version"), std::string::npos);
}

TEST_F(SandboxFixture, KioskClientSendsOnlyTheKeyAndNormalisesNothing) {
  // The token in settings proves the kiosk never reads them: it has no Settings at all.
  settings().set("qm_token", "tok");
  KioskClient kiosk(sandbox_->apiRoot(), kKey);
  auto r = kiosk.get("/_echo", {{"token", "k1"}});
  ASSERT_TRUE(r);
  EXPECT_FALSE(echoed(r)["headers"].contains("authorization"));
  EXPECT_EQ(echoed(r)["query"]["token"], "k1");
  fault("500");
  auto failed = kiosk.get("/version_check");
  // A 500 comes back as a success value carrying its status, and the kiosk never touches the hub's
  // listener.
  ASSERT_TRUE(failed);  // the kiosk reads the status itself
  EXPECT_EQ(failed->status, 500);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(SandboxFixture, VersionCheckAndAnnouncement) {
  // `checkVersion` takes only the root and the key, with no ServiceClient. With no announcement
  // posted, `getGlobalAnnouncement` succeeds with an empty optional.
  auto version = checkVersion(sandbox_->apiRoot(), kKey);
  ASSERT_TRUE(version) << version.error();
  EXPECT_FALSE(version->version.empty());
  auto c = client();
  auto none = getGlobalAnnouncement(c);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  control("POST", "/_announcement", R"({"message":"Mantenimiento el domingo","severity":"warning"})");
  auto some = getGlobalAnnouncement(c);
  ASSERT_TRUE(some && some->has_value());
  EXPECT_EQ((*some)->message, "Mantenimiento el domingo");
  EXPECT_EQ((*some)->severity, "warning");
  // Overwrites the posted announcement before the test ends.
  control("POST", "/_announcement", R"({"message":"","severity":""})");
}

}  // namespace qm::service

namespace qm::service {

// Through the engine: a screen whose call comes back 401 sends the page to "/login".
TEST_F(SandboxFixture, ExpiredSessionTakesThePageToLogin) {
  // The engine gets its own store, and both routes call "/version_check", so each armed 401 is
  // used up by one request.
  auto appStore = SettingsStore::open(":memory:").value();
  EngineOptions o;
  o.service = ServiceConfig{sandbox_->apiRoot(), kKey, false};
  Engine engine(o, AssetSet::embedded(), Renderer::create(AssetSet::embedded().templates()).value(), *appStore);
  engine.router().get("/ventas", [](Ctx& ctx) {
    (void)ctx.service().get("/version_check");
    return ctx.fragment("core/pager", json::object());
  });
  engine.router().get("/login", [](Ctx& ctx) {
    (void)ctx.service().get("/version_check");
    return ctx.fragment("core/pager", json::object());
  });
  auto request = [](std::string path, std::string current) {
    http::Request r;
    r.path = std::move(path);
    r.profileId = "p";
    r.headers["HX-Request"] = "true";
    // The current page comes from HX-Current-URL; its query part ("?x=1") does not stop the
    // redirect.
    r.headers["HX-Current-URL"] = "http://127.0.0.1:8080" + current;
    return r;
  };
  appStore->set("p", "qm_token", "viejo");
  fault("401");
  auto res = engine.handle(request("/ventas", "/ventas?x=1"));
  EXPECT_EQ(res.header("HX-Redirect"), "/login");
  EXPECT_FALSE(appStore->get("p", "qm_token"));

  // A second fault is armed because the first was used up by the "/ventas" request.
  fault("401");
  auto onLogin = engine.handle(request("/login", "/login"));
  EXPECT_FALSE(onLogin.header("HX-Redirect"));  // already there: no reload
}

}  // namespace qm::service
