#pragma once
// The desktop host's printers, as the engine sees them: the desktop program hands the engine its
// own printing service, so a ticket goes to the printer without a trip through the page. The web
// server has none.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct HostPrinterEntry {
  std::string name;
  bool isDefault = false;
};

class HostPrinter {
 public:
  virtual ~HostPrinter() = default;
  virtual std::expected<std::vector<HostPrinterEntry>, std::string> listPrinters() = 0;
  // The PDF's bytes to the named printer (the system's default when none); error texts are final.
  virtual std::expected<void, std::string> printPdf(std::string_view pdf,
                                                    const std::optional<std::string>& printer) = 0;
};

}  // namespace qm
