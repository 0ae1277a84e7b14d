// Sign-in, workspace choice and sign-out through the engine against the sandbox.
#include <gtest/gtest.h>

#include "client/core/screen_test.hpp"
#include "client/core/session/session.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::session {

namespace {

// SetUp opens the sign-in page once before each test, after the base fixture's own set-up.
struct Flow : testing::ScreenTest {
  void SetUp() override {
    ScreenTest::SetUp();
    get("/login", false);
  }
  // These are the field names the /login post reads from the sign-in form.
  static testing::Fields form(const std::string& user, const std::string& password) {
    return {{"username", user}, {"password", password}};
  }
};

}  // namespace

TEST_F(Flow, SignInChooseABranchSignOut) {
  // A wrong password answers 200 with the page again, showing an error box and the typed user
  // name, and stores no token.
  auto wrong = post("/login", form("cajero", "nada"), false);
  EXPECT_EQ(wrong.status, 200);
  EXPECT_NE(wrong.body.find("login-error"), std::string::npos);
  EXPECT_NE(wrong.body.find("value=\"cajero\""), std::string::npos);  // the user name stays
  EXPECT_FALSE(store->get("p", kToken));

  // Valid credentials redirect with 303 to the workspace choice and store a token.
  auto ok = post("/login", form("dueno", "demo1234"), false);
  EXPECT_EQ(ok.status, 303);
  EXPECT_EQ(ok.header("Location"), "/select-workspace");
  EXPECT_TRUE(store->get("p", kToken));

  auto choose = get("/select-workspace", false);
  EXPECT_NE(choose.body.find("Selecciona tu espacio de trabajo"), std::string::npos);
  EXPECT_NE(choose.body.find("Sede Norte"), std::string::npos);

  auto firstToken = store->get("p", kToken).value();
  // Entering company 1, branch 2 replaces the stored token, because each workspace gets its own.
  auto entered = post("/select-workspace", {{"empresa_id", "1"}, {"loc_id", "2"}}, false);
  EXPECT_EQ(entered.header("Location"), "/");
  EXPECT_NE(store->get("p", kToken).value(), firstToken);  // a token per workspace
  auto start = get("/", false);                            // the owner's start page: the dashboard
  EXPECT_NE(start.body.find("Sede Norte"), std::string::npos);
  EXPECT_NE(start.body.find("id=\"qm-sidebar\""), std::string::npos);

  // Signing out clears the token, user and companies, after which the workspace page sends the
  // browser to /login.
  auto out = post("/logout", {}, false);
  EXPECT_EQ(out.header("Location"), "/login");
  EXPECT_FALSE(store->get("p", kToken));
  EXPECT_FALSE(store->get("p", kUser));
  EXPECT_FALSE(store->get("p", kCompanies));
  EXPECT_EQ(get("/select-workspace", false).header("Location"), "/login");
}

// A cashier's choice page lists only its own branch. A post naming another branch is sent back to
// the choice page, and the stored location id stays 1.
TEST_F(Flow, ACashierSeesOnlyItsBranchAndCannotEnterAnother) {
  post("/login", form("cajero", "demo1234"), false);
  auto page = get("/select-workspace", false);
  EXPECT_NE(page.body.find("Sede Principal"), std::string::npos);
  EXPECT_EQ(page.body.find("Sede Norte"), std::string::npos);
  auto refused = post("/select-workspace", {{"empresa_id", "1"}, {"loc_id", "2"}}, false);
  EXPECT_EQ(refused.header("Location"), "/select-workspace");
  auto user = nlohmann::json::parse(store->get("p", kUser).value());
  EXPECT_EQ(user["location"]["id"], 1);  // still where it was
}

}  // namespace qm::session

namespace qm::session {

TEST_F(Flow, ChoosingTheCurrentWorkspaceAsksNothing) {
  post("/login", form("dueno", "demo1234"), false);
  auto token = store->get("p", kToken).value();
  auto user = nlohmann::json::parse(store->get("p", kUser).value());
  // The company and branch ids are read from the stored record as text, the form the route
  // compares against the posted fields.
  auto company = qm::textOf(user["location"]["idempresa"]);
  auto branch = qm::textOf(user["location"]["id"]);
  auto same = post("/empresa/cambiar", {{"empresa_id", company}, {"loc_id", branch}});
  EXPECT_NE(same.header("HX-Trigger").value_or("").find("qm:close-dialog"), std::string::npos);
  EXPECT_EQ(store->get("p", kToken).value(), token);  // no select_context: the token would change

  // Changing only the branch leaves the current workspace, so the service is asked and the page is
  // told to reload.
  auto other = post("/empresa/cambiar", {{"empresa_id", company}, {"loc_id", "2"}});
  EXPECT_EQ(other.header("HX-Refresh"), "true");
  EXPECT_NE(store->get("p", kToken).value(), token);
}

}  // namespace qm::session
