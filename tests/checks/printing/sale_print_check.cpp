// A cashier's sale printed end to end on the desktop: the engine against the sandbox, the
// branch set to print on the desktop's printer, the ticket sent to a real CUPS queue. Run by
// cups_pdf_test.sh, which provides the scheduler and a cups-pdf queue and then reads the
// printed file for the "EXPECT" lines written here.
//
//   sale_print_check QUEUE
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/test_support.hpp"
#include "client/printing/print_settings.hpp"
#include "host/printing/cups_backend.hpp"
#include "host/printing/engine_printer.hpp"
#include "sandbox/sandbox.hpp"
#include "src/app_routes.hpp"

namespace {

using nlohmann::json;
using qm::testing::Fields;

int failures = 0;
void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// Requests as the page sends them.
struct Page {
  qm::Engine& engine;
  qm::SettingsStore& store;
  qm::http::Response send(std::string method, std::string path, const Fields& fields = {}) {
    return qm::testing::sendPage(engine, store, std::move(method), std::move(path), fields);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s COLA\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  auto dir = fs::temp_directory_path() / ("qm-sale-print-" + std::to_string(::getpid()));
  qm::sandbox::SandboxOptions so;
  so.dataDir = dir;
  so.apiKey = qm::service::kDefaultApiKey;
  auto sandbox = qm::sandbox::Sandbox::start(so);
  if (!sandbox) {
    std::printf("FAIL sandbox: %s\n", sandbox.error().c_str());
    return 1;
  }
  auto store = qm::SettingsStore::open(":memory:").value();
  qm::EngineOptions o;
  o.mode = qm::AppMode::Desktop;
  o.service = qm::service::ServiceConfig{(*sandbox)->apiRoot(), qm::service::kDefaultApiKey, false};
  qm::Engine engine(o, qm::AssetSet::embedded(), qm::Renderer::create(qm::AssetSet::embedded().templates()).value(),
                    *store);
  qm::registerRoutes(engine);
  qm::host::CupsPrinterBackend cups;
  qm::host::EnginePrinter printer(cups);
  engine.setHostPrinter(&printer);
  Page page{engine, *store};

  page.send("GET", "/login");
  page.send("POST", "/login", {{"username", "cajero"}, {"password", "demo1234"}});
  page.send("POST", "/select-workspace", {{"empresa_id", "1"}, {"loc_id", "1"}});
  // This computer prints the branch's tickets on the queue, silently.
  qm::printing::PrinterSettings settings;
  settings.mode = qm::printing::kModeDesktop;
  settings.printerName = argv[1];
  store->set("p", qm::printing::printerSettingsKey("1"), qm::printing::serializePrinterSettings(settings));

  page.send("POST", "/ventas/caja/abrir", {{"cash", "100"}});
  page.send("GET", "/ventas");
  json fill = {
      {"saleId", "print-check"},
      {"itemsToAdd",
       json::array(
           {{{"product",
              {{"pid", "3"}, {"product_name", "Gaseosa"}, {"qty", "120"}, {"product_price", "2.50"}, {"tipo", "P"}}},
             {"qty", "4"}}})}};
  page.send("POST", "/ventas/llenar", {{"datos", fill.dump()}});
  page.send("GET", "/ventas/cobro");
  auto issued = page.send("POST", "/ventas/cobro/confirmar");
  std::smatch id, number;
  bool ok = std::regex_search(issued.body, id, std::regex("/ventas/ticket\\?id=([0-9]+)")) &&
            std::regex_search(issued.body, number, std::regex("(B001-[0-9]{8})"));
  check(ok, "the sale is issued");
  if (!ok) {
    std::printf("%s\n", issued.body.substr(0, 2000).c_str());
    (*sandbox)->stop();
    fs::remove_all(dir);
    return 1;
  }
  // What the success dialog asks for as soon as it shows.
  auto printed = page.send("POST", "/ventas/imprimir", {{"id", id[1].str()}});
  auto trigger = printed.header("HX-Trigger").value_or("");
  check(trigger.find("Ticket enviado a la impresora local") != std::string::npos, "printed: " + trigger);
  check(trigger.find("qm:print") == std::string::npos, "nothing left for the page to print");
  std::printf("EXPECT %s\n", number[1].str().c_str());
  std::printf("EXPECT 10.00\n");
  (*sandbox)->stop();
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
