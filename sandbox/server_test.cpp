// The framework's dispatcher, run with the whole sandbox: its demo accounts, roles and branches.
#include "sandbox/core/server.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

using testing::bearer;
using testing::json;
using testing::rest;
using Json = nlohmann::json;

namespace {

// Echoes the session the dispatcher attached to the call, or only signed_in false when it attached
// none, so tests can see who the caller was taken to be and in which branch.
Json sessionJson(const Call& call) {
  if (!call.session) return {{"signed_in", false}};
  const auto& s = *call.session;
  return {{"signed_in", true},      {"user", s.userId},     {"employee", s.employeeId},
          {"company", s.companyId}, {"branch", s.branchId}, {"role", s.role}};
}

// Operations that exist only in these tests, beside the real ones.
void wireForTests(Registry& r) {
  // The real operations are registered first, so these test routes share the registry, and its
  // duplicate check, with them.
  registerAllOperations(r);
  r.get("/_t/open", Access::open(), [](Call& c) { return ok(sessionJson(c)); });
  r.get("/_t/private", Access::signedIn(), [](Call& c) { return ok(sessionJson(c)); });
  r.post("/_t/created", Access::signedIn(), [](Call&) {
    // with() adds fields at the top level of the envelope, beside code, message and data, as
    // EnvelopeShapes expects.
    return created({{"id", 9}}, "Creado").with("token", "nuevo").with("status", "success");
  });
  r.get("/_t/admin", Access::role(5), [](Call&) { return ok(); });
  r.get("/_t/cash", Access::permission({32}), [](Call&) { return ok(); });
  r.get("/_t/inventory", Access::permission({2, 25}), [](Call&) { return ok(); });
  // Checks made inside a handler: each helper returns a refusal to send back, or nothing when the
  // session qualifies, so the role is tested before the permission.
  r.get("/_t/check", Access::signedIn(), [](Call& c) {
    if (auto refused = requireRole(c, 6)) return *refused;
    if (auto refused = requirePermission(c, 33)) return *refused;
    return ok();
  });
  // Throws on purpose to show that a handler's exception becomes a 500 envelope carrying its text.
  r.get("/_t/boom", Access::open(), [](Call&) -> Reply { throw std::runtime_error("falla de prueba"); });
  r.get("/_t/file", Access::open(),
        [](Call&) { return file("%PDF-1.4 boleta", "application/pdf", "boleta B001-00000001.pdf"); });
  r.put("/_t/item/:id", Access::open(), [](Call& c) { return ok({{"method", c.method}, {"id", *c.param("id")}}); });
  // Read-modify-write of a series number: concurrent calls must each get their own.
  r.post("/_t/next", Access::open(), [](Call& c) {
    // The read and the update happen inside one storage transaction; the concurrency test expects
    // no two calls to receive the same number from it.
    auto next = c.storage.transaction([](SQLite::Database& db) {
      auto last = db.execAndGet("SELECT correlativo FROM series WHERE id = 1").getInt64();
      SQLite::Statement update(db, "UPDATE series SET correlativo = ? WHERE id = 1");
      SQLite::bind(update, last + 1);
      update.exec();
      return last + 1;
    });
    return ok({{"correlativo", next}});
  });
}

struct ServerTest : ::testing::Test {
  // Each test gets a whole sandbox with the test routes wired in and a client built for it; that
  // client sends the API key, as the echo test shows.
  testing::TestSandbox sandbox{sandboxParts(wireForTests)};
  std::unique_ptr<httplib::Client> client = sandbox.client();
};

}  // namespace

TEST_F(ServerTest, EnvelopeShapes) {
  // The owner signed in at the main branch; the private route's data shows the session the token
  // resolved to, employee 101 included.
  auto token = sandbox.signIn(demo::kOwnerUserId, demo::kCompanyId, demo::kMainBranchId);

  auto got = client->Get(rest("/_t/private"), bearer(token));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->get_header_value("Content-Type"), "application/json; charset=utf-8");
  auto body = json(got);
  EXPECT_EQ(body["code"], 200);
  EXPECT_EQ(body["message"], "OK");
  EXPECT_EQ(body["data"]["user"], demo::kOwnerUserId);
  EXPECT_EQ(body["data"]["employee"], 101);

  auto made = client->Post(rest("/_t/created"), bearer(token), "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 201);
  EXPECT_EQ(json(made), Json::parse(R"({"code":201,"message":"Creado","data":{"id":9},"token":"nuevo",
                                        "status":"success"})"));

  // Without a token a signed-in route answers 401 with only code and message, and no data key.
  auto refused = client->Get(rest("/_t/private"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(json(refused), Json::parse(R"({"code":401,"message":"Sesión expirada, inicia sesión nuevamente"})"));
}

TEST_F(ServerTest, ApiKeyIdentifiesTheClient) {
  struct Case {
    const char* key;  // null: header absent
    int status;
  } cases[] = {{nullptr, 403},
               {"", 403},
               {"5f2a9c4e1b7d3a8f6c0e2b4", 403},
               {"5F2A9C4E1B7D3A8F6C0E2B4D", 403},
               {testing::kApiKey, 200}};
  for (const auto& c : cases) {
    // A fresh client per case carries no default headers, so only the X-API-KEY set here, if any,
    // reaches the server.
    httplib::Client bare("127.0.0.1", sandbox.server->port());
    httplib::Headers headers;
    if (c.key) headers.emplace("X-API-KEY", c.key);
    auto got = bare.Get(rest("/version_check"), headers);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status) << (c.key ? c.key : "(none)");
    // Every refused key, absent and empty included, gets the same 403 envelope.
    if (c.status == 403) {
      EXPECT_EQ(json(got), Json::parse(R"({"code":403,"message":"API key inválida"})"));
    }
  }
}

TEST_F(ServerTest, UnknownAddressesAnswerInTheEnvelopeToo) {
  struct Case {
    std::string path;
    int status;
  } cases[] = {{"/", 404},
               {"/backend/seller/restos/version_check", 404},
               {rest("/no_such_operation"), 404},
               {rest(""), 404},
               {rest("/version_check/"), 200}};
  // Each miss still comes back as a JSON envelope whose code equals the HTTP status; a trailing
  // slash after a known operation is accepted, while an empty operation name is not.
  for (const auto& c : cases) {
    auto got = client->Get(c.path);
    ASSERT_TRUE(got) << c.path;
    EXPECT_EQ(got->status, c.status) << c.path;
    EXPECT_EQ(json(got)["code"], c.status) << c.path;
  }
  // A known path under the wrong method is 405, not 404.
  auto wrongMethod = client->Delete(rest("/version_check"));
  ASSERT_TRUE(wrongMethod);
  EXPECT_EQ(wrongMethod->status, 405);
}

TEST_F(ServerTest, SessionRequiredMeansALiveBearerToken) {
  auto token = sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId);
  // A session created with a lifetime of minus one second has already ended by the time it is
  // used.
  auto expired = sandbox.server->storage().transaction([&](SQLite::Database& db) {
    return createSession(db, {.userId = demo::kCashierUserId,
                              .companyId = demo::kCompanyId,
                              .branchId = demo::kMainBranchId,
                              .lifetime = std::chrono::seconds(-1)})
        .value();
  });
  struct Case {
    std::string authorization;
    int status;
  } cases[] = {{"", 401},
               {"Bearer ", 401},
               {"Bearer " + std::string(64, 'a'), 401},
               {"Basic " + token, 401},
               {"Bearer " + expired, 401},
               {"Bearer " + token, 200},
               {"bearer  " + token + " ", 200}};
  // Traced for the last case: trimming gives "bearer  T", its first seven characters lower-case to
  // "bearer ", and trimming the rest leaves T, so scheme case and extra spaces are tolerated;
  // Basic, an empty token or an unknown 64-character one all get 401.
  for (const auto& c : cases) {
    httplib::Headers headers;
    if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
    auto got = client->Get(rest("/_t/private"), headers);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status) << c.authorization;
  }
  auto me = json(client->Get(rest("/_t/private"), bearer(token)))["data"];
  EXPECT_EQ(me, Json::parse(R"({"signed_in":true,"user":3,"employee":103,"company":1,"branch":1,"role":3})"));

  // An open operation ignores a dead token instead of refusing.
  auto open = client->Get(rest("/_t/open"), bearer(expired));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, 200);
  EXPECT_EQ(json(open)["data"]["signed_in"], false);

  // Banned, or removed from the company: the session dies with it.
  sandbox.server->storage().transaction(
      [](SQLite::Database& db) { db.exec("DELETE FROM company_users WHERE user_id = 3"); });
  // Removing the company membership kills the cashier's live token at the very next call, not at
  // its expiry.
  EXPECT_EQ(client->Get(rest("/_t/private"), bearer(token))->status, 401);
  // The owner signs in before the ban, so the 401 that follows comes from the ban acting on a live
  // session.
  auto owner = sandbox.signIn(demo::kOwnerUserId, demo::kCompanyId, demo::kMainBranchId);
  sandbox.server->storage().transaction(
      [](SQLite::Database& db) { db.exec("UPDATE users SET banned = 1 WHERE id = 1"); });
  EXPECT_EQ(client->Get(rest("/_t/private"), bearer(owner))->status, 401);
}

TEST_F(ServerTest, LocationMustBeABranchTheUserWorksIn) {
  // Another company with one branch; the demo owner is not a member of it.
  sandbox.server->storage().transaction([](SQLite::Database& db) {
    db.exec("INSERT INTO companies(id, ruc, razon_social) VALUES (2, '20999000071', 'Otra Empresa S.A.C.')");
    db.exec("INSERT INTO locations(id, idempresa, name) VALUES (3, 2, 'Sede Ajena')");
  });
  // Sessions start at the main branch for cashier and owner and at the north branch for the admin;
  // an empty location leaves the session's own branch in force.
  auto cashier = sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId);
  auto owner = sandbox.signIn(demo::kOwnerUserId, demo::kCompanyId, demo::kMainBranchId);
  auto admin = sandbox.signIn(demo::kAdminUserId, demo::kCompanyId, demo::kNorthBranchId);
  struct Case {
    std::string who;
    std::string token;
    std::string location;
    int status;
    int branch;
  } cases[] = {
      {"cajero", cashier, "", 200, 1},                                      // the session's own branch
      {"cajero", cashier, "1", 200, 1},  {"cajero", cashier, "2", 403, 0},  // the company's, but not assigned to him
      {"cajero", cashier, "3", 403, 0},                                     // another company's
      {"cajero", cashier, "x1", 403, 0}, {"cajero", cashier, "99", 403, 0}, {"admin", admin, "", 200, 2},
      {"admin", admin, "1", 200, 1},     {"admin", admin, "3", 403, 0},     {"dueno", owner, "2", 200, 2},
      {"dueno", owner, "3", 403, 0},  // owning one company opens no other
  };
  // An X-Location header asks for another branch for this one call: a 200 reports the branch in
  // force, a 403 carries the branch-access message, and a malformed or unknown id is refused like
  // a foreign one.
  for (const auto& c : cases) {
    auto headers = bearer(c.token);
    if (!c.location.empty()) headers.emplace("X-Location", c.location);
    auto got = client->Get(rest("/_t/private"), headers);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status) << c.who << " in " << c.location;
    if (c.status == 200) {
      EXPECT_EQ(json(got)["data"]["branch"], c.branch) << c.who << " in " << c.location;
    }
    if (c.status == 403) {
      EXPECT_EQ(json(got)["message"], "No tienes acceso a esta sede");
    }
  }
  // Without a session there is nobody to check the branch against.
  auto anonymous = client->Get(rest("/_t/open"), {{"X-Location", "3"}});
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 200);
}

TEST_F(ServerTest, RolesAndPermissions) {
  // Every account signs in at the main branch, so only role and permissions differ between them.
  std::map<std::string, std::string> tokens = {
      {"dueno", sandbox.signIn(demo::kOwnerUserId, demo::kCompanyId, demo::kMainBranchId)},
      {"admin", sandbox.signIn(demo::kAdminUserId, demo::kCompanyId, demo::kMainBranchId)},
      {"cajero", sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId)},
  };
  struct Case {
    const char* who;
    const char* path;
    int status;
  } cases[] = {
      {"cajero", "/_t/admin", 403},     {"admin", "/_t/admin", 200},     {"dueno", "/_t/admin", 200},
      {"cajero", "/_t/cash", 200},      {"admin", "/_t/cash", 200},      {"dueno", "/_t/cash", 200},
      {"cajero", "/_t/inventory", 403}, {"admin", "/_t/inventory", 200}, {"dueno", "/_t/inventory", 200},
      {"cajero", "/_t/check", 403},     {"admin", "/_t/check", 403},     {"dueno", "/_t/check", 200},
  };
  // Reading the cases: cash's permission 32 is among role 3's seeded grants, while inventory's 2
  // and 25 are not; check refuses cashier and admin at its role-6 test, which only the owner's
  // level 7 clears.
  for (const auto& c : cases) {
    auto got = client->Get(rest(c.path), bearer(tokens[c.who]));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status) << c.who << " " << c.path;
    if (c.status == 403) {
      EXPECT_EQ(json(got)["message"], "No tienes permiso para esta acción");
    }
  }
  // Level 7 passes even with an empty matrix.
  sandbox.server->storage().transaction([](SQLite::Database& db) { db.exec("DELETE FROM role_permissions"); });
  EXPECT_EQ(client->Get(rest("/_t/inventory"), bearer(tokens["dueno"]))->status, 200);
  // The cashier's token predates the delete, so this refusal shows permissions are read from
  // role_permissions at each call.
  EXPECT_EQ(client->Get(rest("/_t/cash"), bearer(tokens["cajero"]))->status, 403);
}

TEST_F(ServerTest, TheThreeEncodingsReadTheSame) {
  // items stays a string holding JSON in every encoding, and loc comes from the query string
  // merged into the body; each reply echoes method, body, query and the headers sent.
  const Json expected = {{"name", "José Ñandú"}, {"items", R"([{"id":1,"qty":"2.5"}])"}, {"loc", "1"}};

  auto form = client->Post(rest("/_echo?loc=1"),
                           "name=Jos%C3%A9+%C3%91and%C3%BA&items=%5B%7B%22id%22%3A1%2C%22qty%22%3A%222.5%22%7D%5D",
                           "application/x-www-form-urlencoded");
  auto asJson = client->Post(rest("/_echo?loc=1"), Json{{"name", "José Ñandú"}, {"items", expected["items"]}}.dump(),
                             "application/json");
  // Multipart text fields are read like form fields; the 3000-byte image part is kept out of body
  // and listed under files by name, filename, type and size.
  httplib::MultipartFormDataItems parts = {
      {"name", "José Ñandú", "", ""},
      {"items", expected["items"].get<std::string>(), "", ""},
      {"image", std::string(3000, 'x'), "foto perfil.png", "image/png"},
  };
  auto multipart = client->Post(rest("/_echo?loc=1"), parts);

  for (const auto* got : {&form, &asJson, &multipart}) {
    ASSERT_TRUE(*got);
    ASSERT_EQ((*got)->status, 200);
    auto data = json(*got)["data"];
    EXPECT_EQ(data["body"], expected) << data.dump();
    EXPECT_EQ(data["query"], Json({{"loc", "1"}}));
    EXPECT_EQ(data["method"], "POST");
    EXPECT_EQ(data["headers"]["x-api-key"], testing::kApiKey);
    EXPECT_FALSE(data["headers"].contains("remote_addr"));  // only what was sent
  }
  auto files = json(multipart)["data"]["files"];
  EXPECT_EQ(files, Json::parse(R"([{"name":"image","filename":"foto perfil.png","content_type":"image/png",
                                    "size":3000}])"));
  EXPECT_TRUE(json(multipart)["data"]["content_type"].get<std::string>().starts_with("multipart/form-data; boundary="));

  // A body field wins over the query's.
  auto both = client->Post(rest("/_echo?loc=1&limit=5"), "loc=2", "application/x-www-form-urlencoded");
  // The body's loc replaces the query's 1, while limit, found only in the query, is still merged
  // in.
  EXPECT_EQ(json(both)["data"]["body"], Json({{"loc", "2"}, {"limit", "5"}}));

  // A JSON body cut off mid-object yields a 400 envelope.
  auto broken = client->Post(rest("/_echo"), "{\"name\":", "application/json");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  EXPECT_EQ(json(broken)["code"], 400);
}

TEST_F(ServerTest, PostWithMethodFieldActsAsThatMethod) {
  // A multipart _method field turns this POST into the PUT route, and the :id segment reaches the
  // handler as the string "5".
  httplib::MultipartFormDataItems parts = {{"_method", "PUT", "", ""}, {"product_name", "Aceite", "", ""}};
  auto got = client->Post(rest("/_t/item/5"), parts);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(json(got)["data"], Json({{"method", "PUT"}, {"id", "5"}}));
}

TEST_F(ServerTest, AHandlerFailureIsA500EnvelopeAndTheServerGoesOn) {
  auto got = client->Get(rest("/_t/boom"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 500);
  EXPECT_EQ(json(got)["code"], 500);
  // The exception's text appears in the message, and the next call to another route still gets
  // 200.
  EXPECT_NE(json(got)["message"].get<std::string>().find("falla de prueba"), std::string::npos);
  EXPECT_EQ(client->Get(rest("/version_check"))->status, 200);
}

TEST_F(ServerTest, FilesGoOutAsTheyAre) {
  auto got = client->Get(rest("/_t/file"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "%PDF-1.4 boleta");
  EXPECT_EQ(got->get_header_value("Content-Type"), "application/pdf");
  // (The test client decodes percent escapes in header values, so only the plain name is compared.)
  EXPECT_TRUE(got->get_header_value("Content-Disposition")
                  .starts_with("attachment; filename=\"boleta B001-00000001.pdf\"; filename*=UTF-8''"));
}

TEST_F(ServerTest, ConcurrentWritesEachSeeTheLastOne) {
  // Eight threads post 25 times each with their own client, 200 calls in all; the series starts at
  // 0, so if every increment lands, the numbers seen are exactly 1 to 200.
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::vector<std::int64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      auto c = sandbox.client();
      for (int i = 0; i < kEach; ++i) {
        auto got = c->Post(rest("/_t/next"), "", "application/x-www-form-urlencoded");
        // Only answered 200s are recorded, so a lost or failed call shows up below as a smaller
        // set.
        if (got && got->status == 200) seen[t].push_back(json(got)["data"]["correlativo"].get<std::int64_t>());
      }
    });
  for (auto& t : threads) t.join();
  std::set<std::int64_t> all;
  for (const auto& s : seen) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));  // no number given twice
  EXPECT_EQ(*all.rbegin(), kThreads * kEach);
}

TEST(Server, RefusesToStartWithDuplicateOperations) {
  testing::TempDir dir;
  // Registering GET /version_check again after the real operations makes start fail, and its error
  // names the clashing method and path.
  auto started = Server::start(testing::testOptions(dir.path), sandboxParts([](Registry& r) {
                                 registerAllOperations(r);
                                 r.get("/version_check", Access::open(), [](Call&) { return ok(); });
                               }));
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("GET /version_check"), std::string::npos);
}

TEST(Server, StartsOnTheGivenPortAndStopsForGood) {
  testing::TempDir dir;
  auto first = Server::start(testing::testOptions(dir.path), sandboxParts()).value();
  int port = first->port();
  EXPECT_EQ(first->apiRoot(), "http://127.0.0.1:" + std::to_string(port) + "/backend/seller");
  // The same port again cannot be taken while the first listens.
  testing::TempDir other;
  auto options = testing::testOptions(other.path);
  // A second server on a port that is already taken fails to start, even with its own directory.
  options.port = port;
  EXPECT_FALSE(Server::start(options, sandboxParts()));
  first->stop();
  first->stop();  // twice is harmless
  httplib::Client client("127.0.0.1", port);
  // After stop nothing answers on the port, and a new server can then take that same port.
  EXPECT_FALSE(client.Get(rest("/version_check")));
  auto again = Server::start(options, sandboxParts());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)->port(), port);
}

}  // namespace qm::sandbox
