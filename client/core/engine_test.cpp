#include "client/core/engine.hpp"

#include <gtest/gtest.h>

#include "client/core/answers.hpp"
#include "client/core/gallery/gallery_page.hpp"
#include "client/core/test_support.hpp"

namespace qm {

using testing::TestEngine;

namespace {
EngineOptions withDevPages() {
  EngineOptions o;
  o.devPages = true;
  return o;
}

void registerAll(Engine& e) {
  registerGalleryPage(e);
  // Any other address: the start page.
  e.setClientPage([](Ctx& ctx) { return ctx.redirect("/"); });
}
}  // namespace

TEST(Engine, FullPageAndFragmentShareOneTemplate) {
  TestEngine t(withDevPages());
  registerAll(*t.engine);
  auto page = t.engine->handle(t.get("/_dev/componentes"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>Componentes · Quillmar</title>"), std::string::npos);
  EXPECT_NE(page.body.find("lang=\"es\""), std::string::npos);
  EXPECT_NE(page.body.find("id=\"root\""), std::string::npos);
  EXPECT_NE(page.body.find("href=\"/favicon.png\""), std::string::npos);
  EXPECT_NE(page.body.find(AssetSet::embedded().urlFor("/assets/style.css")), std::string::npos);
  EXPECT_NE(page.body.find("id=\"gallery-page\""), std::string::npos);
  EXPECT_NE(page.header("Vary").value_or("").find("HX-Request"), std::string::npos);
  EXPECT_NE(page.header("Content-Security-Policy").value_or("").find("script-src 'self'"), std::string::npos);

  auto req = t.get("/_dev/componentes");
  req.headers["HX-Request"] = "true";
  auto fragment = t.engine->handle(req);
  EXPECT_EQ(fragment.body.find("<html"), std::string::npos);
  EXPECT_NE(fragment.body.find("id=\"gallery-page\""), std::string::npos);
}

TEST(Engine, AssetLookupRule) {
  TestEngine t;
  registerAll(*t.engine);
  for (const char* path : {"/splashscreen.html", "/splashscreen"}) {  // the asset, then path + ".html"
    auto res = t.engine->handle(t.get(path));
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_NE(res.body.find("splash"), std::string::npos) << path;
  }
  // Not an asset: the client page, which sends any other address to the start page.
  for (const char* path : {"/no-existe", "/ventas/nueva/x", "/assets/style.css"}) {
    auto res = t.engine->handle(t.get(path));
    EXPECT_EQ(res.status, 303) << path;
    EXPECT_EQ(res.header("Location"), "/") << path;
  }
  auto post = t.get("/nada");
  post.method = "POST";
  post.headers[security::kCsrfHeader] = t.csrf();
  EXPECT_EQ(t.engine->handle(post).status, 404);
}

TEST(Engine, ServesStoredBrotliOrPlainWithCacheRules) {
  TestEngine t;
  const auto& assets = AssetSet::embedded();
  auto url = assets.urlFor("/assets/app.js");
  ASSERT_NE(url, "/assets/app.js");  // content-hashed name
  const Asset* asset = assets.find(url);
  ASSERT_NE(asset, nullptr);

  auto br = t.get(url);
  br.headers["Accept-Encoding"] = "gzip, deflate, br";
  auto a = t.engine->handle(br);
  EXPECT_EQ(a.header("Content-Encoding"), "br");
  EXPECT_EQ(a.body, std::string(asset->brotli));
  EXPECT_EQ(a.header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_NE(a.header("Vary").value_or("").find("Accept-Encoding"), std::string::npos);

  auto plain = t.engine->handle(t.get(url));
  EXPECT_FALSE(plain.header("Content-Encoding"));
  EXPECT_NE(plain.body.find("qm:notice"), std::string::npos);
  EXPECT_EQ(brotliDecompress(a.body, asset->size).value(), plain.body);

  auto again = t.get(url);
  again.headers["If-None-Match"] = asset->etag;
  EXPECT_EQ(t.engine->handle(again).status, 304);

  auto logo = t.engine->handle(t.get("/logo.png"));
  EXPECT_EQ(logo.header("Cache-Control"), "no-cache");  // a fixed name is revalidated
  EXPECT_EQ(logo.body.substr(1, 3), "PNG");
}

TEST(Engine, StateChangesNeedTheCsrfToken) {
  TestEngine t(withDevPages());
  registerAll(*t.engine);
  auto token = t.csrf();
  auto post = t.get("/_dev/aviso");
  post.method = "POST";
  post.headers["HX-Request"] = "true";
  post.headers["Content-Type"] = "application/x-www-form-urlencoded";
  post.body = "kind=success&id=x";
  auto refused = t.engine->handle(post);
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.header("HX-Trigger").value_or("").find("qm:notice"), std::string::npos);

  post.headers[security::kCsrfHeader] = "wrong";
  EXPECT_EQ(t.engine->handle(post).status, 403);

  post.headers.erase(security::kCsrfHeader);
  post.body += "&_csrf=" + token;  // a plain form sends it as a field
  auto ok = t.engine->handle(post);
  EXPECT_EQ(ok.status, 200);
  auto trigger = nlohmann::json::parse(ok.header("HX-Trigger").value());
  EXPECT_EQ(trigger["qm:notice"][0]["message"], "Cambios guardados");
  EXPECT_EQ(trigger["qm:notice"][0]["id"], "x");
  auto header = ok.header("HX-Trigger").value();
  for (unsigned char c : header) EXPECT_LT(c, 128);  // headers stay ASCII
}

TEST(Engine, WebServerChecksHostOriginAndIssuesProfiles) {
  EngineOptions o;
  o.policy.allowedHosts = security::loopbackHosts(8080);
  TestEngine t(o);
  registerAll(*t.engine);
  auto web = [](std::string host) {
    http::Request r;
    r.transport = http::Transport::WebServer;
    r.headers["Host"] = std::move(host);
    return r;
  };
  EXPECT_EQ(t.engine->handle(web("evil.example:8080")).status, 403);  // DNS rebinding
  auto first = t.engine->handle(web("127.0.0.1:8080"));
  EXPECT_NE(first.status, 403);
  ASSERT_EQ(first.setCookies.size(), 1u);
  const auto& cookie = first.setCookies[0].second;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  auto id = cookie.substr(cookie.find('=') + 1, 48);

  auto back = web("localhost:8080");
  back.headers["Cookie"] = "qm_profile=" + id;
  EXPECT_TRUE(t.engine->handle(back).setCookies.empty());  // known profile kept

  auto madeUp = web("127.0.0.1:8080");
  madeUp.headers["Cookie"] = "qm_profile=" + std::string(48, 'a');
  auto fresh = t.engine->handle(madeUp);
  ASSERT_EQ(fresh.setCookies.size(), 1u);  // never adopt an id the browser invented
  EXPECT_EQ(fresh.setCookies[0].second.find(std::string(48, 'a')), std::string::npos);

  auto cross = web("127.0.0.1:8080");
  cross.method = "POST";
  cross.headers["Cookie"] = "qm_profile=" + id;
  cross.headers["Origin"] = "http://evil.example";
  cross.headers[security::kCsrfHeader] = t.store->get(id, "qm_csrf").value_or("");
  EXPECT_EQ(t.engine->handle(cross).status, 403);
}

TEST(Engine, AFailingHandlerLeavesAUsableAnswer) {
  TestEngine t;
  t.engine->router().get("/roto", [](Ctx&) -> http::Response { throw std::runtime_error("boom"); });
  auto req = t.get("/roto");
  req.headers["HX-Request"] = "true";
  auto res = t.engine->handle(req);
  EXPECT_EQ(res.status, 500);
  EXPECT_NE(res.header("HX-Trigger").value_or("").find("Ocurri"), std::string::npos);
}

TEST(Engine, PageEventsAndNoticesMergeIntoTheTriggerHeaders) {
  TestEngine t;
  t.engine->router().get("/eventos", [](Ctx& ctx) {
    auto res = closeDialog({"qm:list-changed"});
    res.trigger("qm:card-changed", {{"card", "pos-card-7"}, {"qty", "2"}});
    res.trigger("qm:cash-changed", true, http::EventTime::AfterSettle);
    ctx.notice(Notice::success("Guardado con éxito"));
    return res;
  });
  auto req = t.get("/eventos");
  req.headers["HX-Request"] = "true";
  auto res = t.engine->handle(req);
  EXPECT_EQ(res.header("HX-Reswap"), "none");

  auto now = nlohmann::json::parse(res.header("HX-Trigger").value_or("{}"));
  EXPECT_EQ(now["qm:close-dialog"], true);
  EXPECT_EQ(now["qm:list-changed"], true);
  EXPECT_EQ(now["qm:card-changed"]["qty"], "2");
  EXPECT_EQ(now["qm:notice"][0]["message"], "Guardado con éxito");
  EXPECT_FALSE(now.contains("qm:cash-changed"));

  auto settled = nlohmann::json::parse(res.header("HX-Trigger-After-Settle").value_or("{}"));
  EXPECT_EQ(settled, nlohmann::json({{"qm:cash-changed", true}}));  // notices go as the answer arrives
  for (const char* name : {"HX-Trigger", "HX-Trigger-After-Settle"})
    for (unsigned char c : res.header(name).value_or("")) EXPECT_LT(c, 128) << name;  // read as Latin-1
}

TEST(Engine, NoticesSurviveARedirect) {
  TestEngine t(withDevPages());
  registerAll(*t.engine);
  t.engine->router().post("/guardar", [](Ctx& ctx) {
    ctx.notice(Notice::success("Guardado con éxito"));
    return ctx.redirect("/");
  });
  auto post = t.get("/guardar");
  post.method = "POST";
  post.headers[security::kCsrfHeader] = t.csrf();
  EXPECT_EQ(t.engine->handle(post).status, 303);
  auto next = t.engine->handle(t.get("/_dev/componentes"));
  EXPECT_NE(next.body.find("Guardado con éxito"), std::string::npos);
  auto after = t.engine->handle(t.get("/_dev/componentes"));
  EXPECT_EQ(after.body.find("Guardado con éxito"), std::string::npos);  // shown once
}

TEST(Engine, PagerPartialRendersGapsAndSizes) {
  TestEngine t(withDevPages());
  registerAll(*t.engine);
  auto res = t.engine->handle(t.get("/_dev/componentes/tabla?page=5&size=10"));
  EXPECT_NE(res.body.find("Mostrando 41 - 50 de 57 clientes"), std::string::npos);
  EXPECT_NE(res.body.find("pager-gap"), std::string::npos) << res.body;
  EXPECT_NE(res.body.find("aria-current=\"page\">5<"), std::string::npos);
  EXPECT_NE(res.body.find("<option value=\"25\""), std::string::npos);
  auto clamped = t.engine->handle(t.get("/_dev/componentes/tabla?page=99&size=7"));
  EXPECT_NE(clamped.body.find("Mostrando 51 - 57 de 57 clientes"), std::string::npos);
}

}  // namespace qm

namespace qm {

TEST(Engine, DesktopRedirectsBecomeAPageThatMovesOn) {
  TestEngine t;
  t.engine->setClientPage([](Ctx& ctx) { return ctx.redirect("/login?x=1&y=2"); });
  auto req = t.get("/index.html");
  req.transport = http::Transport::DesktopScheme;
  auto res = t.engine->handle(req);
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find(R"(<meta http-equiv="refresh" content="0;url=/login?x=1&amp;y=2">)"), std::string::npos);
}

}  // namespace qm
