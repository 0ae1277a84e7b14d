// Server-side time to answer a full page and its htmx fragment, and to serve an asset.
#include <benchmark/benchmark.h>

#include "client/core/engine.hpp"
#include "src/app_routes.hpp"

namespace {

// The settings store is declared before the engine, which holds a reference to it, so it is built
// first and destroyed last.
struct Fixture {
  std::unique_ptr<qm::SettingsStore> store = qm::SettingsStore::open(":memory:").value();
  std::unique_ptr<qm::Engine> engine;
  Fixture() {
    qm::EngineOptions o;
    o.devPages = true;
    engine = std::make_unique<qm::Engine>(o, qm::AssetSet::embedded(),
                                          qm::Renderer::create(qm::AssetSet::embedded().templates()).value(), *store);
    qm::registerRoutes(*engine);
  }
  // Every request carries profile "bench"; htmx adds the HX-Request header the engine reads.
  qm::http::Request get(std::string path, bool htmx = false) {
    qm::http::Request r;
    r.path = std::move(path);
    r.profileId = "bench";
    if (htmx) r.headers["HX-Request"] = "true";
    return r;
  }
};

// A function-local static built on first call and shared by all three benchmarks, so building the
// engine is never timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void FullPage(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.engine->handle(f.get("/_dev/componentes")));
}
// Five repetitions, each reported alongside the aggregates.
BENCHMARK(FullPage)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(false);

void Fragment(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.engine->handle(f.get("/_dev/componentes/tabla", true)));
}
BENCHMARK(Fragment)->Unit(benchmark::kMicrosecond);

void StartPage(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.engine->handle(f.get("/")));
}
BENCHMARK(StartPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
