#include "client/core/http.hpp"

#include <gtest/gtest.h>

#include "client/core/engine.hpp"
#include "client/core/view_helpers.hpp"

namespace qm::http {

TEST(Http, DecodesQueriesAndForms) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"a=1&b=2", "b", "2"}, {"q=caf%C3%A9+con+leche", "q", "café con leche"},
      {"x=%zz", "x", "%zz"},  // a broken escape stays as typed
      {"x=%4", "x", "%4"},   {"empty=&y", "empty", ""},
      {"&&k=v&&", "k", "v"},
  };
  for (const auto& c : cases) {
    auto params = parseQuery(c.text);
    auto it = params.find(c.key);
    ASSERT_NE(it, params.end()) << c.text;
    EXPECT_EQ(it->second, c.value) << c.text;
  }
  Request r;
  r.method = "POST";
  r.headers["content-type"] = "application/x-www-form-urlencoded; charset=UTF-8";
  r.body = "nombre=Jos%C3%A9+P%C3%A9rez&_csrf=abc";
  EXPECT_EQ(r.formField("nombre"), "José Pérez");
  EXPECT_EQ(r.header("Content-Type").has_value(), true);  // names are case-insensitive
  r.headers["Content-Type"] = "application/json";
  EXPECT_FALSE(r.formField("nombre"));  // not a form body
}

TEST(Http, ReadsCookiesAndEscapes) {
  Request r;
  r.headers["Cookie"] = "a=1; qm_profile=abc ; b=2";
  EXPECT_EQ(r.cookie("qm_profile"), "abc");
  EXPECT_EQ(r.cookie("b"), "2");
  EXPECT_FALSE(r.cookie("qm"));
  EXPECT_EQ(htmlEscape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(urlEncode("a b/ñ"), "a%20b%2F%C3%B1");
}

TEST(Http, RedirectWorksForHtmxAndPlainRequests) {
  Request plain;
  auto a = Response::redirect(plain, "/login");
  EXPECT_EQ(a.status, 303);
  EXPECT_EQ(a.header("Location"), "/login");
  Request htmx;
  htmx.headers["HX-Request"] = "true";
  auto b = Response::redirect(htmx, "/login");
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(b.header("HX-Redirect"), "/login");
}

TEST(ViewHelpers, QueryAndIds) {
  EXPECT_EQ(withQuery("/clientes?q=ana&page=3", "page", "1"), "/clientes?page=1&q=ana");
  EXPECT_EQ(withQuery("/clientes", "size", "25"), "/clientes?size=25");
  EXPECT_EQ(withQuery("/c?q=a%20b", "page", "2"), "/c?page=2&q=a%20b");
  EXPECT_EQ(domId("order", 42, "status"), "order-42-status");
}

}  // namespace qm::http
