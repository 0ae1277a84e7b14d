#pragma once

#include "host/printing/printer.hpp"

namespace qm::host {

// Printing through the local CUPS scheduler (Linux, macOS).
//
// listPrinters: every destination CUPS knows, "queue" or "queue/instance",
// with its default flag. A reachable scheduler with no queues answers an
// empty list. An unreachable one (cupsd not running) is an error, so the user
// is sent to the printing service instead of being shown an empty list:
// "No se pudo consultar las impresoras: el servicio de impresión (CUPS) no
// está disponible" (libcups' own text for this case is a stray errno).
// Other failures append CUPS's text.
//
// printFile: submits the PDF as job "Quillmar ticket" to the named
// destination (with its saved options) or to the default one; with neither
// it fails with "No se pudo iniciar la impresión: no hay impresora
// predeterminada". CUPS copies the document to its spool before the call
// returns, so the caller may delete the file right after.
class CupsPrinterBackend final : public PrinterBackend {
 public:
  std::expected<std::vector<PrinterEntry>, std::string> listPrinters() override;
  std::expected<void, std::string> printFile(const std::filesystem::path& pdf,
                                             const std::optional<std::string>& printerName) override;
};

}  // namespace qm::host
