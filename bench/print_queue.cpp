// A sale's ticket from "Generar …" to the printer queue on the desktop: the engine asks the
// sandbox for the ticket, decodes it and hands it to CUPS, as the success dialog makes it do.
// Baseline measured in the same run: the same PDF handed straight to the same backend. The queue
// is disabled by print_queue.sh, so jobs wait in it and nothing is rendered meanwhile.
//
//   print_queue QUEUE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/sandbox_engine.hpp"
#include "bench/timing.hpp"
#include "client/printing/print_settings.hpp"
#include "host/printing/cups_backend.hpp"
#include "host/printing/engine_printer.hpp"

using qm::bench::percentiles;
using qm::bench::since;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s COLA\n", argv[0]);
    return 2;
  }
  const std::string queue = argv[1];
  qm::bench::SandboxEngine bench("print", qm::AppMode::Desktop);
  qm::host::CupsPrinterBackend cups;
  qm::host::EnginePrinter printer(cups);
  bench.engine().setHostPrinter(&printer);
  auto send = [&](auto&&... args) { return bench.send(args...); };
  auto form = qm::bench::SandboxEngine::form;
  bench.signIn("cajero");
  qm::printing::PrinterSettings settings;
  settings.mode = qm::printing::kModeDesktop;
  settings.printerName = queue;
  bench.settings().set("bench", qm::printing::printerSettingsKey("1"),
                       qm::printing::serializePrinterSettings(settings));
  send("POST", "/ventas/caja/abrir", form({{"cash", "0"}}));
  send("GET", "/ventas", "", false);

  nlohmann::json product = qm::testing::demoServiceItem();
  const std::regex idOf("/ventas/ticket\\?id=([0-9]+)");
  std::vector<double> base, routed;
  const int n = 40;
  for (int i = 0; i < n; ++i) {
    send("POST", "/ventas/carrito/agregar", form({{"producto", product.dump()}}));
    send("GET", "/ventas/cobro");
    auto issued = send("POST", "/ventas/cobro/confirmar", form({{"notas", ""}}));
    std::smatch id;
    if (!std::regex_search(issued.body, id, idOf)) {
      std::fprintf(stderr, "la venta %d no se emitió\n", i);
      return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    auto printed = send("POST", "/ventas/imprimir", form({{"id", id[1].str()}}));
    routed.push_back(since(t0));
    if (printed.header("HX-Trigger").value_or("").find("Ticket enviado a la impresora local") == std::string::npos) {
      std::fprintf(stderr, "el ticket %d no llegó a la cola: %s\n", i,
                   printed.header("HX-Trigger").value_or("").c_str());
      return 1;
    }
    // The same bytes straight to the backend.
    auto pdf = send("GET", "/ventas/ticket?id=" + id[1].str(), "", false);
    t0 = std::chrono::steady_clock::now();
    if (auto ok = qm::host::printPdf(cups, pdf.body, queue); !ok) {
      std::fprintf(stderr, "impresión directa: %s\n", ok.error().c_str());
      return 1;
    }
    base.push_back(since(t0));
  }
  auto b = percentiles(base), r = percentiles(routed);
  std::printf("baseline PDF straight to CUPS     p50 %7.2f ms  p95 %7.2f ms\n", b.p50, b.p95);
  std::printf("sale ticket to the queue (engine) p50 %7.2f ms  p95 %7.2f ms\n", r.p50, r.p95);
  std::printf("ratio p50 %.2f\n", r.p50 / b.p50);
  return 0;
}
