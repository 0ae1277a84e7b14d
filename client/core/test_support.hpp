#pragma once
// A real engine over the embedded asset set, and requests as the page sends them: for handler
// tests, screen tests and the check programs.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/core/engine.hpp"

namespace qm::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Where a request comes from: the browser (its settings profile), the page's window (none for a
// plain navigation) and the element htmx swaps.
struct From {
  std::string profile = "p";
  std::string window = "tab-1";
  std::string target;
};

// A request as the page sends it, the query taken off the path.
inline http::Request pageRequest(std::string method, std::string path, bool htmx, const From& from = {}) {
  http::Request r;
  r.method = std::move(method);
  if (auto q = path.find('?'); q != std::string::npos) {
    r.query = http::parseQuery(path.substr(q + 1));
    path.resize(q);
  }
  r.path = std::move(path);
  r.profileId = from.profile;
  if (!from.window.empty()) r.headers["X-QM-Window"] = from.window;
  if (htmx) r.headers["HX-Request"] = "true";
  if (!from.target.empty()) r.headers["HX-Target"] = from.target;
  return r;
}

// A GET, or a POST of `fields` as a form with the browser's page token, as the page sends it.
inline http::Response sendPage(Engine& engine, SettingsStore& store, std::string method, std::string path,
                               const Fields& fields = {}, bool htmx = true, const From& from = {}) {
  auto r = pageRequest(std::move(method), std::move(path), htmx, from);
  if (r.method == "POST") {
    r.headers["Content-Type"] = "application/x-www-form-urlencoded";
    for (const auto& [k, v] : fields) r.body += http::urlEncode(k) + "=" + http::urlEncode(v) + "&";
    r.body += "_csrf=" + store.get(from.profile, "qm_csrf").value_or("");
  }
  return engine.handle(r);
}

struct TestEngine {
  std::unique_ptr<SettingsStore> store = SettingsStore::open(":memory:").value();
  std::unique_ptr<Engine> engine;

  explicit TestEngine(EngineOptions options = {}) {
    engine = std::make_unique<Engine>(std::move(options), AssetSet::embedded(),
                                      Renderer::create(AssetSet::embedded().templates()).value(), *store);
  }

  http::Request get(std::string path) const { return pageRequest("GET", std::move(path), false, {"p1", "", ""}); }
  std::string csrf(const std::string& profile = "p1") {
    http::Request r = get("/");
    r.profileId = profile;
    engine->handle(r);
    return store->get(profile, "qm_csrf").value_or("");
  }
};

// The demo's "Delivery a domicilio" service as the cart takes it: a service has no stock to run
// out, so a test or benchmark can sell it any number of times.
inline nlohmann::json demoServiceItem() {
  return {{"pid", "8"},
          {"product_name", "Delivery a domicilio"},
          {"tipo", "S"},
          {"qty", "0"},
          {"product_price", "5.00"},
          {"idtipoafectacion", "10"},
          {"taxrate", "18"},
          {"tax_inc", "1"}};
}

}  // namespace qm::testing
