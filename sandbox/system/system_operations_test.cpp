/*
 * Checks the system endpoints over HTTP: the version check with default and with custom release
 * options, and the announcement cycle of publishing, replacing and clearing through the test hook.
 */
#include "sandbox/system/system_operations.hpp"

#include <gtest/gtest.h>

#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"

namespace qm::sandbox {

using testing::json;
using testing::rest;
using Json = nlohmann::json;

TEST(SystemOperations, VersionCheckNeedsOnlyTheApiKey) {
  testing::TestSandbox sandbox{sandboxParts()};
  auto got = sandbox.get("/version_check");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  auto body = json(got);
  EXPECT_EQ(body["code"], 200);
  for (const char* key : {"version", "latest_version"}) {
    // 3.0.0 is the latest version in the default test options, echoed both at the top level and in
    // data.
    EXPECT_EQ(body[key], "3.0.0") << key;
    EXPECT_EQ(body["data"][key], "3.0.0") << key;
  }
  EXPECT_EQ(body["notes"], "");
  EXPECT_EQ(body["download_url"], "");
}

TEST(SystemOperations, VersionCheckReportsTheConfiguredRelease) {
  testing::TempDir dir;
  auto options = testing::testOptions(dir.path);
  options.latestVersion = "3.0.10";
  options.versionNotes = "Corrige la impresión de tickets";
  options.downloadUrl = "https://descargas.example/quillmar-3.0.10.exe";
  // Uses a separate server built from modified options, since the shared sandbox uses the
  // defaults. The request carries only the API key header.
  auto server = Server::start(options, sandboxParts()).value();
  httplib::Client client("127.0.0.1", server->port());
  auto body = json(client.Get(rest("/version_check"), {{"X-API-KEY", testing::kApiKey}}));
  EXPECT_EQ(body["version"], "3.0.10");
  EXPECT_EQ(body["notes"], "Corrige la impresión de tickets");
  EXPECT_EQ(body["download_url"], "https://descargas.example/quillmar-3.0.10.exe");
  EXPECT_EQ(body["data"]["download_url"], body["download_url"]);
}

TEST(SystemOperations, AnnouncementIsNullUntilOneIsPublished) {
  testing::TestSandbox sandbox{sandboxParts()};
  auto none = sandbox.get("/global_announcement");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 200);
  // Compared as exact text: with no announcement, the reply adds no top-level announcement key.
  EXPECT_EQ(none->body, R"({"code":200,"message":"OK","data":{"announcement":null}})");

  auto publish = [&](const std::string& form) {
    // Posts a URL-encoded form, so the percent-encoded accent arrives decoded in the stored
    // message.
    auto got = sandbox.http->Post(rest("/_announcement"), form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->status, 200);
  };
  publish("message=Mantenimiento+programado+el+domingo&severity=warning");
  publish("message=Nueva+versi%C3%B3n+de+SIRE&severity=critical");  // replaces the first
  auto body = json(sandbox.get("/global_announcement"));
  auto expected = Json{{"message", "Nueva versión de SIRE"}, {"severity", "critical"}};
  EXPECT_EQ(body["announcement"], expected);
  EXPECT_EQ(body["data"]["announcement"], expected);

  // An empty message clears the banner, after which the reply is byte-for-byte the first one.
  publish("message=");
  EXPECT_EQ(sandbox.get("/global_announcement")->body, none->body);
}

}  // namespace qm::sandbox
