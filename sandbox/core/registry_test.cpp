/*
 * Checks Registry routing and registration against a fixture holding a real Storage in a temporary
 * directory. One test runs match over a table of method and path cases; the other counts the
 * problems that add reports.
 */
#include "sandbox/core/registry.hpp"

#include <gtest/gtest.h>

#include "sandbox/core/storage.hpp"
#include "sandbox/core/test_support.hpp"

namespace qm::sandbox {

namespace {

// Each handler answers its own name, but the cases compare only the matched operation's path and
// method.
Handler named(std::string name) {
  return [name](Call&) { return ok(name); };
}

// value() throws if Storage::open fails, so a store that cannot open stops the fixture before any
// case runs.
struct RegistryTest : ::testing::Test {
  testing::TempDir dir;
  SandboxOptions options = testing::testOptions(dir.path);
  std::unique_ptr<Storage> storage = Storage::open(dir.path, options, {}).value();
  Registry r{options, *storage};
};

}  // namespace

TEST_F(RegistryTest, LiteralSegmentsAndExactMethodsWin) {
  r.get("/products/:id", Access::signedIn(), named("one"));
  r.get("/products/search", Access::signedIn(), named("search"));
  r.any("/products/:id", Access::open(), named("any"));
  r.post("/products", Access::signedIn(), named("create"));

  // "/products/" reaches POST "/products" because splitPath drops the trailing slash; GET
  // "/products" has no GET of that shape, and three segments fit no pattern.
  struct Case {
    const char* method;
    const char* path;
    const char* expected;  // operation path, or null for no match
    const char* id;
  } cases[] = {
      {"GET", "/products/7", "/products/:id", "7"},
      {"HEAD", "/products/7", "/products/:id", "7"},
      {"GET", "/products/search", "/products/search", nullptr},
      {"DELETE", "/products/7", "/products/:id", "7"},  // only the "*" one takes DELETE
      {"POST", "/products/", "/products", nullptr},
      {"GET", "/products", nullptr, nullptr},
      {"GET", "/products/7/stock", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto m = r.match(c.method, c.path);
    if (!c.expected) {
      EXPECT_FALSE(m) << c.method << " " << c.path;
      continue;
    }
    ASSERT_TRUE(m) << c.method << " " << c.path;
    EXPECT_EQ(m->operation->path, c.expected) << c.method << " " << c.path;
    if (c.id) {
      EXPECT_EQ(m->params.at("id"), c.id);
    }
  }
  // Confirms the wildcard operation was chosen, since both "/products/:id" operations share the
  // same path text.
  EXPECT_EQ(r.match("DELETE", "/products/7")->operation->method, "*");
  // True although GET "/products" has no match, because POST "/products" exists.
  EXPECT_TRUE(r.hasPath("/products"));
  EXPECT_FALSE(r.hasPath("/clients"));
}

TEST_F(RegistryTest, DuplicatesAndMalformedDeclarationsAreReported) {
  r.get("/clients/:id", Access::signedIn(), named("a"));
  r.get("/clients/:cid", Access::signedIn(), named("b"));  // same shape, other parameter name
  r.post("/clients/:id", Access::signedIn(), named("c"));  // another method is fine
  r.get("clients", Access::signedIn(), named("d"));
  r.get("/empty", Access::signedIn(), Handler());
  // Three problems: the ":cid" duplicate, "clients" without a leading slash, and the empty
  // handler; the POST is not a duplicate because duplicates need the same method.
  ASSERT_EQ(r.problems().size(), 3u);
  EXPECT_NE(r.problems()[0].find("duplicada"), std::string::npos);
}

}  // namespace qm::sandbox
