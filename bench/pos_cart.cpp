// The sale screen's cart actions timed engine-side, against the sandbox service on loopback:
// from the request (add a product, change a quantity) to the rendered cart fragment, with
// carts of 1, 50 and 300 lines. Baseline measured in the same run: a static asset through the
// same engine. Target: p99 at most 5 ms with 300 lines.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/service/service_client.hpp"
#include "sandbox/sandbox.hpp"
#include "src/app_routes.hpp"

namespace {

using nlohmann::json;

struct Percentiles {
  double p50 = 0, p99 = 0;
};

template <typename F>
Percentiles measure(F&& f, int n) {
  std::vector<double> us;
  us.reserve(n);
  for (int i = 0; i < n; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f(i);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

// A product as the cards hand it to the cart; goods with plenty of stock.
json product(int pid) {
  return {{"pid", std::to_string(pid)},
          {"product_name", "Producto de prueba " + std::to_string(pid)},
          {"marca", "Marca"},
          {"product_code", "B" + std::to_string(pid)},
          {"tipo", "P"},
          {"qty", "100000"},
          {"product_price", "12.50"},
          {"fproduct_price", "8.00"},
          {"idtipoafectacion", pid % 5 == 0 ? "20" : "10"},
          {"taxrate", "18"},
          {"tax_inc", "1"}};
}

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() / ("qm-bench-cart-" + std::to_string(::getpid()));
  qm::sandbox::SandboxOptions so;
  so.dataDir = dir;
  so.apiKey = qm::service::kDefaultApiKey;
  auto sandbox = qm::sandbox::Sandbox::start(so).value();
  auto store = qm::SettingsStore::open(":memory:").value();
  qm::EngineOptions o;
  o.service = qm::service::ServiceConfig{sandbox->apiRoot(), qm::service::kDefaultApiKey, false};
  o.weatherGeocodingUrl = "http://127.0.0.1:9/search";
  o.weatherForecastUrl = "http://127.0.0.1:9/forecast";
  qm::Engine engine(o, qm::AssetSet::embedded(), qm::Renderer::create(qm::AssetSet::embedded().templates()).value(),
                    *store);
  qm::registerRoutes(engine);

  auto send = [&](std::string method, std::string path, std::string body = "", bool htmx = true) {
    qm::http::Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.profileId = "bench";
    r.headers["X-QM-Window"] = "bench-window";
    if (htmx) r.headers["HX-Request"] = "true";
    if (!body.empty() || r.method == "POST") {
      r.headers["Content-Type"] = "application/x-www-form-urlencoded";
      r.body = body + "&_csrf=" + store->get("bench", "qm_csrf").value_or("");
    }
    return engine.handle(std::move(r));
  };
  auto form = [](std::initializer_list<std::pair<std::string, std::string>> fields) {
    std::string out;
    for (const auto& [k, v] : fields) out += qm::http::urlEncode(k) + "=" + qm::http::urlEncode(v) + "&";
    return out;
  };
  send("GET", "/login", "", false);
  send("POST", "/login", form({{"username", "dueno"}, {"password", "demo1234"}}), false);
  send("POST", "/select-workspace", form({{"empresa_id", "1"}, {"loc_id", "1"}}), false);
  send("GET", "/ventas", "", false);

  auto asset = qm::AssetSet::embedded().urlFor("/assets/app.js");
  const int n = 400;
  auto base = measure([&](int) { send("GET", asset, "", false); }, n);
  std::printf("baseline static asset           p50 %7.1f us  p99 %7.1f us\n", base.p50, base.p99);

  int next = 1;
  bool ok = true;
  for (int lines : {1, 50, 300}) {
    while (next <= lines) {
      auto res = send("POST", "/ventas/carrito/agregar", form({{"producto", product(next).dump()}}));
      if (res.status != 200 || res.body.find("pos-line-" + std::to_string(next)) == std::string::npos) {
        std::fprintf(stderr, "no se pudo agregar el producto %d (%d)\n", next, res.status);
        return 1;
      }
      ++next;
    }
    // + on a line of the middle of the cart, then − back: the cart keeps its size.
    auto plus = measure(
        [&](int i) {
          send("POST", "/ventas/carrito/cantidad",
               form({{"pid", std::to_string(lines / 2 + 1)}, {"delta", i % 2 == 0 ? "1" : "-1"}}));
        },
        n);
    // A product pressed again (its line grows): the add path with the same cart size.
    auto add = measure(
        [&](int) {
          send("POST", "/ventas/carrito/agregar", form({{"producto", product(1).dump()}}));
        },
        n);
    std::printf("cart of %3d lines: quantity  p50 %7.1f us  p99 %7.1f us (%.1fx baseline p50)\n", lines, plus.p50,
                plus.p99, plus.p50 / base.p50);
    std::printf("cart of %3d lines: add       p50 %7.1f us  p99 %7.1f us (%.1fx baseline p50)\n", lines, add.p50,
                add.p99, add.p50 / base.p50);
    if (lines == 300) ok = plus.p99 <= 5000 && add.p99 <= 5000;
  }
  std::printf("target (300 lines, p99 <= 5 ms): %s\n", ok ? "met" : "NOT met");
  sandbox->stop();
  std::filesystem::remove_all(dir);
  return 0;
}
