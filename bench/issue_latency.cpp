// Issuing a sale, engine-side, against the sandbox on loopback: "Generar …" in the payment
// dialog (checks, request built, sent, answered: numbered, stock moved, payments recorded) and
// the ticket fetched for the success dialog (drawn by the service, decoded by the engine).
// Baseline measured in the same run: a static asset through the same engine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/sandbox_engine.hpp"
#include "bench/timing.hpp"

using qm::bench::percentiles;
using qm::bench::since;

int main() {
  qm::bench::SandboxEngine bench("issue");
  auto send = [&](auto&&... args) { return bench.send(args...); };
  auto form = qm::bench::SandboxEngine::form;
  bench.signIn("cajero");
  send("POST", "/ventas/caja/abrir", form({{"cash", "0"}}));
  send("GET", "/ventas", "", false);

  // A service with plenty of stock, so every round sells the same thing.
  nlohmann::json product = qm::testing::demoServiceItem();
  auto asset = qm::AssetSet::embedded().urlFor("/assets/app.js");
  std::vector<double> base, issue, ticket;
  const int n = 120;
  for (int i = 0; i < n; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    send("GET", asset, "", false);
    base.push_back(since(t0));

    send("POST", "/ventas/carrito/agregar", form({{"producto", product.dump()}}));
    send("GET", "/ventas/cobro");
    t0 = std::chrono::steady_clock::now();
    auto issued = send("POST", "/ventas/cobro/confirmar", form({{"notas", ""}}));
    issue.push_back(since(t0));
    auto at = issued.body.find("/ventas/ticket?id=");
    if (issued.body.find("Venta Exitosa") == std::string::npos || at == std::string::npos) {
      std::fprintf(stderr, "la venta %d no se emitió\n", i);
      return 1;
    }
    auto end = issued.body.find_first_of("#\"&", at + 18);
    t0 = std::chrono::steady_clock::now();
    auto pdf = send("GET", issued.body.substr(at, end - at), "", false);
    ticket.push_back(since(t0));
    if (pdf.body.rfind("%PDF", 0) != 0) {
      std::fprintf(stderr, "el ticket %d no es un PDF\n", i);
      return 1;
    }
  }
  auto b = percentiles(base), s = percentiles(issue), t = percentiles(ticket);
  std::printf("baseline static asset        p50 %7.3f ms  p95 %7.3f ms\n", b.p50, b.p95);
  std::printf("issue (Generar → success)    p50 %7.2f ms  p95 %7.2f ms\n", s.p50, s.p95);
  std::printf("ticket fetched and decoded   p50 %7.2f ms  p95 %7.2f ms\n", t.p50, t.p95);
  std::printf("issue + ticket               p50 %7.2f ms\n", s.p50 + t.p50);
  return 0;
}
