#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/printing/printer.hpp"

namespace qm::host {

// print_pdf_base64: checks the document, writes it to a private temporary
// file, hands it to the backend and removes the file once the backend has
// returned, whatever the outcome.
//
// pdfBase64 may be a data URL; everything up to the first comma is dropped.
// An empty or all-blank printerName means the default printer. A name with a
// double quote or a control character is refused before anything is written:
// no real queue has one, and on Windows it would break out of the quotes the
// print verb puts around it.
// tempDir empty means the system's temporary folder.
std::expected<void, std::string> printPdf(PrinterBackend& backend, std::string_view pdf,
                                          std::optional<std::string> printerName,
                                          const std::filesystem::path& tempDir = {});
// The same for the PDF as base64 text.
std::expected<void, std::string> printPdfBase64(PrinterBackend& backend, std::string_view pdfBase64,
                                                std::optional<std::string> printerName,
                                                const std::filesystem::path& tempDir = {});

}  // namespace qm::host
