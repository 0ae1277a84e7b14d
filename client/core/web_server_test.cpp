#include "client/core/web_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "client/core/test_support.hpp"

namespace qm {

TEST(WebServer, ServesTheEngineOverLoopback) {
  testing::TestEngine t;
  t.engine->router().get("/hola", [](Ctx& ctx) { return ctx.fragment("core/pager", nlohmann::json::object()); });
  WebServer server(*t.engine);
  int port = server.bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  security::Policy policy;
  policy.allowedHosts = security::loopbackHosts(port);
  t.engine->setPolicy(policy);
  std::thread runner([&] { server.run(); });

  httplib::Client client("127.0.0.1", port);
  client.set_decompress(false);
  auto page = client.Get("/hola");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(page->has_header("Set-Cookie"));

  // A stored brotli body goes out once-compressed, exactly as stored.
  auto url = AssetSet::embedded().urlFor("/assets/style.css");
  auto css = client.Get(url, {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(css);
  EXPECT_EQ(css->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(css->body, std::string(AssetSet::embedded().find(url)->brotli));

  // A screen's answer is compressed by us (fast), once, and only for a client that takes it.
  t.engine->router().get("/grande", [](Ctx&) { return http::Response::html(std::string(20000, 'a') + "<p>fin</p>"); });
  auto big = client.Get("/grande", {{"Accept-Encoding", "gzip, br"}});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(brotliDecompress(big->body, 20010).value_or(""), std::string(20000, 'a') + "<p>fin</p>");
  auto plain = client.Get("/grande");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(plain->body.size(), 20010u);

  auto post = client.Post("/hola", "x=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403);  // no CSRF token

  server.stop();
  runner.join();
}

}  // namespace qm
