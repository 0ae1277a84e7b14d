// The framework's test hooks, run with the whole sandbox's operations.
#include "sandbox/core/faults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"

namespace qm::sandbox {

using testing::json;
using testing::rest;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct FaultsTest : ::testing::Test {
  testing::TestSandbox sandbox{sandboxParts()};
  std::unique_ptr<httplib::Client> client = sandbox.client();

  void inject(const std::string& form) {
    auto got = client->Post(rest("/_faults"), form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->status, 200) << got->body;
  }
  int statusOf(const std::string& operation) {
    auto got = client->Get(rest(operation));
    return got ? got->status : -1;
  }
};

// What a browser or the client's error reader would show of an HTML page.
std::string visibleText(std::string html) {
  html = std::regex_replace(html, std::regex("<(style|script)[^>]*>[\\s\\S]*?</\\1>|<!--[\\s\\S]*?-->"), " ");
  html = std::regex_replace(html, std::regex("<[^>]*>"), " ");
  html = std::regex_replace(html, std::regex("\\s+"), " ");
  return html;
}

}  // namespace

TEST_F(FaultsTest, EachModeAsTheClientSeesIt) {
  struct Case {
    const char* form;
    int status;  // -1: no answer at all
  } cases[] = {
      {"mode=500", 500}, {"mode=503", 503}, {"mode=html", 502}, {"mode=401", 401}, {"mode=drop", -1},
  };
  for (const auto& c : cases) {
    inject(c.form);
    auto got = client->Get(rest("/version_check"));
    if (c.status == -1) {
      EXPECT_FALSE(got) << c.form;
      EXPECT_EQ(got.error(), httplib::Error::Read) << c.form;  // end of stream before any byte
    } else {
      ASSERT_TRUE(got) << c.form;
      EXPECT_EQ(got->status, c.status) << c.form;
    }
    EXPECT_EQ(statusOf("/version_check"), 200) << "only one request is affected: " << c.form;
  }

  inject("mode=401");
  EXPECT_EQ(json(client->Get(rest("/version_check"))),
            Json::parse(R"({"code":401,"message":"Sesión expirada, inicia sesión nuevamente"})"));
  inject("mode=503");
  EXPECT_EQ(json(client->Get(rest("/version_check")))["code"], 503);

  inject("mode=html");
  auto page = client->Get(rest("/version_check"));
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->get_header_value("Content-Type").starts_with("text/html"));
  EXPECT_GE(page->body.size(), 2000u);
  EXPECT_LE(page->body.size(), 2600u);
  EXPECT_GT(visibleText(page->body).size(), 300u);  // enough to be cut at 300
}

TEST_F(FaultsTest, SlowAnswersLateButNormally) {
  inject("mode=slow&ms=300");
  auto start = Clock::now();
  auto got = client->Get(rest("/version_check"));
  auto took = Clock::now() - start;
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(json(got)["version"], "3.0.0");
  EXPECT_GE(took, std::chrono::milliseconds(300));

  // A client with a shorter limit gives up first.
  inject("mode=slow&ms=2000");
  client->set_read_timeout(0, 200'000);
  EXPECT_FALSE(client->Get(rest("/version_check")));
}

TEST_F(FaultsTest, CountPathAndClearing) {
  inject(R"(mode=503&count=3)");
  EXPECT_EQ(statusOf("/version_check"), 503);
  EXPECT_EQ(statusOf("/global_announcement"), 503);
  EXPECT_EQ(statusOf("/version_check"), 503);
  EXPECT_EQ(statusOf("/version_check"), 200);

  // JSON works as well as a form; path narrows the fault to matching operations.
  auto set = client->Post(rest("/_faults"), R"({"mode":"500","count":0,"path":"/global"})", "application/json");
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, 200);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(statusOf("/global_announcement"), 500);
    EXPECT_EQ(statusOf("/version_check"), 200);
  }
  // The hooks themselves are never faulted, so a test can always clear.
  EXPECT_EQ(statusOf("/_stats"), 200);
  inject("mode=503&count=0");
  auto cleared = client->Delete(rest("/_faults"));
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->status, 200);
  EXPECT_EQ(statusOf("/global_announcement"), 200);

  for (const char* bad : {"mode=teapot", "mode=500&count=-1", "mode=500&count=x", "mode=slow&ms=999999"}) {
    auto got = client->Post(rest("/_faults"), bad, "application/x-www-form-urlencoded");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 400) << bad;
  }
}

TEST_F(FaultsTest, RandomFaultsHitTheirShareAndRepeatWithTheSeed) {
  // Every matching request at 100 %, none at 0 %.
  inject("mode=503&count=0&chance=100");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(statusOf("/version_check"), 503);
  inject("mode=503&count=1&chance=0");
  for (int i = 0; i < 50; ++i) EXPECT_EQ(statusOf("/version_check"), 200);

  // -1: no answer at all ("drop" before the operation, "drop-after" once it ran).
  auto run = [&] {
    inject("modes=drop,503,drop-after&chance=30&seed=7&count=0&path=/version_check");
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i) seen.push_back(statusOf("/version_check"));
    return seen;
  };
  auto first = run();
  EXPECT_EQ(run(), first) << "the same seed gives the same run";
  auto refused = std::count(first.begin(), first.end(), 503);
  auto dropped = std::count(first.begin(), first.end(), -1);
  auto answered = std::count(first.begin(), first.end(), 200);
  EXPECT_EQ(refused + dropped + answered, 200);
  EXPECT_GE(refused + dropped, 40);  // 30 % of 200 is 60
  EXPECT_LE(refused + dropped, 80);
  EXPECT_GT(refused, 0);
  EXPECT_GT(dropped, refused);  // two of the three modes end without an answer
  EXPECT_EQ(statusOf("/global_announcement"), 200) << "other paths are spared";

  // The modes also come as a JSON list.
  auto set = client->Post(rest("/_faults"), R"({"modes":["500","503"],"count":4,"seed":3})", "application/json");
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, 200) << set->body;
  for (int i = 0; i < 4; ++i) {
    auto status = statusOf("/version_check");
    EXPECT_TRUE(status == 500 || status == 503) << status;
  }
  EXPECT_EQ(statusOf("/version_check"), 200);

  for (const char* bad :
       {"mode=500&chance=101", "mode=500&chance=x", "modes=drop,teapot", "modes=,", "mode=500&seed=-1"}) {
    auto got = client->Post(rest("/_faults"), bad, "application/x-www-form-urlencoded");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 400) << bad;
  }
}

TEST_F(FaultsTest, StatsCountWhatArrived) {
  ASSERT_EQ(client->Delete(rest("/_stats"))->status, 200);
  client->Get(rest("/version_check"));
  client->Get(rest("/version_check/"));
  httplib::Client noKey("127.0.0.1", sandbox.server->port());
  noKey.Get(rest("/global_announcement"));  // refused, but it did arrive
  auto stats = json(client->Get(rest("/_stats")))["data"];
  EXPECT_EQ(stats["paths"], Json({{"/version_check", 2}, {"/global_announcement", 1}}));
  EXPECT_EQ(stats["total"], 3);
  EXPECT_FALSE(stats["paths"].contains("/products"));  // never sent, so never counted
}

TEST_F(FaultsTest, StopDoesNotWaitForASlowAnswer) {
  inject("mode=slow&ms=60000");
  std::thread caller([port = sandbox.server->port()] {
    httplib::Client c("127.0.0.1", port);
    c.set_default_headers({{"X-API-KEY", testing::kApiKey}});
    c.set_read_timeout(70, 0);
    c.Get(rest("/version_check"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto start = Clock::now();
  sandbox.server->stop();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  caller.join();
}

TEST(Faults, HooksExistOnlyWhenEnabled) {
  testing::TestSandbox plain(sandboxParts(), /*faults=*/false);
  auto client = plain.client();
  for (const char* path : {"/_faults", "/_echo", "/_stats", "/_announcement"}) {
    auto got = client->Post(rest(path), "mode=500", "application/x-www-form-urlencoded");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 404) << path;
  }
}

}  // namespace qm::sandbox
