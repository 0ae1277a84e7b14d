#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::host {

// One element of the list_printers answer.
struct PrinterEntry {
  std::string name;
  bool is_default = false;

  bool operator==(const PrinterEntry&) const = default;
};

inline void to_json(nlohmann::json& j, const PrinterEntry& e) {
  j = nlohmann::json{{"name", e.name}, {"is_default", e.is_default}};
}

// The operating system's printing service. Error texts are final: they reach
// the user as they are.
class PrinterBackend {
 public:
  virtual ~PrinterBackend() = default;

  virtual std::expected<std::vector<PrinterEntry>, std::string> listPrinters() = 0;

  // Sends a PDF file to the named printer, or to the default one when no name
  // is given. The caller owns the file and removes it once this returns.
  virtual std::expected<void, std::string> printFile(const std::filesystem::path& pdf,
                                                     const std::optional<std::string>& printerName) = 0;
};

// CUPS on Linux.
std::unique_ptr<PrinterBackend> makePlatformPrinterBackend();

}  // namespace qm::host
