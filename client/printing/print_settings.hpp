#pragma once
// How tickets reach a printer, per branch and computer: the record kept in the client settings
// store under "quillmar-printer:" + branch id.
#include <string>
#include <string_view>

namespace qm::printing {

inline constexpr std::string_view kModeBrowser = "browser";
inline constexpr std::string_view kModeDesktop = "desktop";  // the desktop program prints it silently
inline constexpr std::string_view kModeAgent = "agent";
inline constexpr std::string_view kDefaultAgentUrl = "http://127.0.0.1:17890";

struct PrinterSettings {
  std::string mode{kModeBrowser};
  std::string printerName;  // empty: the system's default printer
  std::string agentUrl{kDefaultAgentUrl};
  std::string agentToken;

  bool operator==(const PrinterSettings&) const = default;
};

// "quillmar-printer:" + branch, "default" when no branch is chosen.
std::string printerSettingsKey(std::string_view branchId);
// Missing fields take their defaults; text that is not a JSON object is all defaults.
PrinterSettings parsePrinterSettings(std::string_view text);
std::string serializePrinterSettings(const PrinterSettings& settings);
// The agent's address as typed, without trailing slashes.
std::string trimAgentUrl(std::string_view url);

}  // namespace qm::printing
