#pragma once
// The desktop's printers handed to the engine: what the page's print_pdf_base64 and list_printers
// commands do, without the trip through the page.
#include "client/core/host_printer.hpp"
#include "host/printing/pdf_ticket.hpp"
#include "host/printing/printer.hpp"

namespace qm::host {

class EnginePrinter final : public HostPrinter {
 public:
  explicit EnginePrinter(PrinterBackend& backend) : backend_(backend) {}
  std::expected<std::vector<HostPrinterEntry>, std::string> listPrinters() override {
    auto list = backend_.listPrinters();
    if (!list) return std::unexpected(list.error());
    std::vector<HostPrinterEntry> out;
    for (const auto& e : *list) out.push_back({e.name, e.is_default});
    return out;
  }
  std::expected<void, std::string> printPdf(std::string_view pdf, const std::optional<std::string>& printer) override {
    return host::printPdf(backend_, pdf, printer);
  }

 private:
  PrinterBackend& backend_;
};

}  // namespace qm::host
