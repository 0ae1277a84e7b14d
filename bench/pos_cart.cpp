// The sale screen's cart actions timed engine-side, against the sandbox service on loopback:
// from the request (add a product, change a quantity) to the rendered cart fragment, with
// carts of 1, 50 and 300 lines. Baseline measured in the same run: a static asset through the
// same engine. Target: p99 at most 5 ms with 300 lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/sandbox_engine.hpp"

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
  qm::bench::SandboxEngine bench("cart");
  auto send = [&](auto&&... args) { return bench.send(args...); };
  auto form = qm::bench::SandboxEngine::form;
  bench.signIn("dueno");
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
  return 0;
}
