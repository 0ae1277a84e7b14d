#include "host/printing/cups_backend.hpp"

#include <memory>
#include <string_view>

#include <cups/cups.h>

namespace qm::host {
namespace {

constexpr const char* kJobTitle = "Quillmar ticket";

struct DestList {
  int count = 0;
  cups_dest_t* dests = nullptr;

  DestList() = default;
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;
  ~DestList() { cupsFreeDests(count, dests); }
};

struct DestDeleter {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

std::string lastCupsError() {
  const char* text = cupsLastErrorString();
  return text != nullptr ? text : "error desconocido";
}

// "not found" is how the scheduler says it has no such queue (or none at
// all); anything else from 0x0400 up means we could not ask.
bool requestFailed() {
  const ipp_status_t status = cupsLastError();
  return status >= IPP_STATUS_ERROR_BAD_REQUEST && status != IPP_STATUS_ERROR_NOT_FOUND;
}

// libcups reports a scheduler that is not running with whatever errno was
// left over ("Bad file descriptor") or as a missing printer; say what it is.
constexpr const char* kNoScheduler = "el servicio de impresión (CUPS) no está disponible";

bool schedulerReachable() {
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(),
                              /*blocking=*/1, /*msec=*/5000, nullptr);
  if (http == nullptr) return false;
  httpClose(http);
  return true;
}

constexpr std::string_view kPrintFailure = "No se pudo iniciar la impresión: ";

std::string printFailure() {
  const std::string cupsText = lastCupsError();  // before anything else touches it
  return std::string(kPrintFailure) + (schedulerReachable() ? cupsText : kNoScheduler);
}

std::string displayName(const cups_dest_t& d) {
  std::string name = d.name;
  if (d.instance != nullptr) name += std::string("/") + d.instance;
  return name;
}

}  // namespace

std::expected<std::vector<PrinterEntry>, std::string> CupsPrinterBackend::listPrinters() {
  DestList list;
  list.count = cupsGetDests2(CUPS_HTTP_DEFAULT, &list.dests);
  if (list.count == 0 && requestFailed()) {
    const bool down = cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    return std::unexpected("No se pudo consultar las impresoras: " +
                           (down ? std::string(kNoScheduler) : lastCupsError()));
  }
  std::vector<PrinterEntry> printers;
  printers.reserve(static_cast<std::size_t>(list.count));
  for (int i = 0; i < list.count; ++i) {
    printers.push_back({displayName(list.dests[i]), list.dests[i].is_default != 0});
  }
  return printers;
}

std::expected<void, std::string> CupsPrinterBackend::printFile(const std::filesystem::path& pdf,
                                                               const std::optional<std::string>& printerName) {
  DestPtr dest;
  if (printerName.has_value() && !printerName->empty()) {
    // Names come back from listPrinters as "queue" or "queue/instance".
    const auto slash = printerName->find('/');
    const std::string queue = printerName->substr(0, slash);
    const std::string instance = slash == std::string::npos ? "" : printerName->substr(slash + 1);
    dest.reset(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str()));
    if (!dest) return std::unexpected(printFailure());
  } else {
    dest.reset(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    if (!dest) {
      // An unreachable scheduler also answers "no default", so ask it first.
      if (requestFailed() || !schedulerReachable()) return std::unexpected(printFailure());
      return std::unexpected(std::string(kPrintFailure) + "no hay impresora predeterminada");
    }
  }

  const int job =
      cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, pdf.c_str(), kJobTitle, dest->num_options, dest->options);
  if (job == 0) return std::unexpected(printFailure());
  return {};
}

#if !defined(_WIN32)
std::unique_ptr<PrinterBackend> makePlatformPrinterBackend() {
  return std::make_unique<CupsPrinterBackend>();
}
#endif

}  // namespace qm::host
