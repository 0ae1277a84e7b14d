// p50/p99 of the engine's answer to a full page and to its htmx fragment, next to a
// baseline measured in the same run: serving a static asset through the same engine.
// Also the engine's resident memory once it is ready (idle).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "client/core/engine.hpp"
#include "src/app_routes.hpp"

namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

struct Percentiles {
  double p50, p99;
};

template <typename F>
Percentiles measure(F&& f, int n) {
  std::vector<double> us;
  us.reserve(n);
  for (int i = 0; i < n; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

}  // namespace

int main() {
  long before = residentKb();
  auto store = qm::SettingsStore::open(":memory:").value();
  qm::EngineOptions o;
  o.devPages = true;
  qm::Engine engine(o, qm::AssetSet::embedded(), qm::Renderer::create(qm::AssetSet::embedded().templates()).value(),
                    *store);
  qm::registerRoutes(engine);
  auto get = [&](std::string path, bool htmx) {
    qm::http::Request r;
    r.path = std::move(path);
    r.profileId = "bench";
    r.headers["Accept-Encoding"] = "br";
    if (htmx) r.headers["HX-Request"] = "true";
    return engine.handle(std::move(r));
  };
  // A signed-in owner, so a screen renders inside the whole frame (sidebar, header, footer).
  store->set(
      "bench", "qm_user",
      R"({"username":"dueno","roleid":7,"permissions":[],"location":{"id":1,"idempresa":1,"ncomercial":"Bodega Don Lucho","name":"Sede Principal"}})");
  store->set("bench", "quillmar-tour-seen", "true");
  get("/caja", false);  // warm
  long idle = residentKb();
  const int n = 3000;
  auto asset = qm::AssetSet::embedded().urlFor("/assets/app.js");
  auto base = measure([&] { get(asset, false); }, n);
  auto start = measure([&] { get("/caja", false); }, n);
  auto page = measure([&] { get("/_dev/componentes", false); }, n);
  auto fragment = measure([&] { get("/_dev/componentes/tabla", true); }, n);
  std::printf("baseline static asset      p50 %7.1f us  p99 %7.1f us\n", base.p50, base.p99);
  std::printf("screen in the frame (full) p50 %7.1f us  p99 %7.1f us  (%.1fx baseline p50)\n", start.p50, start.p99,
              start.p50 / base.p50);
  std::printf("component page (full)      p50 %7.1f us  p99 %7.1f us  (%.1fx baseline p50)\n", page.p50, page.p99,
              page.p50 / base.p50);
  std::printf("component table (htmx)    p50 %7.1f us  p99 %7.1f us  (%.1fx baseline p50)\n", fragment.p50,
              fragment.p99, fragment.p50 / base.p50);
  std::printf("resident memory: process before the engine %ld KiB, engine ready and idle %ld KiB (+%ld KiB)\n", before,
              idle, idle - before);
  return 0;
}
