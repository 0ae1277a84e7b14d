#pragma once
// A real engine over the embedded asset set, in memory, for handler tests.
#include <memory>

#include "client/core/engine.hpp"

namespace qm::testing {

struct TestEngine {
  std::unique_ptr<SettingsStore> store = SettingsStore::open(":memory:").value();
  std::unique_ptr<Engine> engine;

  explicit TestEngine(EngineOptions options = {}) {
    engine = std::make_unique<Engine>(std::move(options), AssetSet::embedded(),
                                      Renderer::create(AssetSet::embedded().templates()).value(), *store);
  }

  http::Request get(std::string path) const {
    http::Request r;
    if (auto q = path.find('?'); q != std::string::npos) {
      r.query = http::parseQuery(path.substr(q + 1));
      path.resize(q);
    }
    r.path = std::move(path);
    r.profileId = "p1";
    return r;
  }
  std::string csrf(const std::string& profile = "p1") {
    http::Request r = get("/");
    r.profileId = profile;
    engine->handle(r);
    return store->get(profile, "qm_csrf").value_or("");
  }
};

}  // namespace qm::testing
