#pragma once
// The host commands the page calls through the bridge: JSON named arguments in, a
// JSON value or an error text out. Window-agnostic so it is testable without GTK.
#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/plugins/sql_plugin.hpp"
#include "host/printing/printer.hpp"
#include "host/printing/process.hpp"

namespace qm::host {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kSplashWindow = "splashscreen";

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Both skip a window that does not exist.
  virtual void close(std::string_view label) = 0;
  virtual void show(std::string_view label) = 0;
};

class CommandHandler {
 public:
  CommandHandler(WindowControl& windows, PrinterBackend& printers, SqlPlugin& sql, ProcessRunner& runner)
      : windows_(windows), printers_(printers), sql_(sql), runner_(runner) {}

  // Runs `command` for the page of window `label`. Only the main window's page may use
  // the SQL and shell plug-ins; the three local commands answer either window.
  std::expected<nlohmann::json, std::string> invoke(std::string_view label, std::string_view command,
                                                    const nlohmann::json& args);
  // Commands that touch windows must run on the UI thread; the others may block.
  static bool needsUiThread(std::string_view command) { return command == "close_splashscreen"; }

 private:
  WindowControl& windows_;
  PrinterBackend& printers_;
  SqlPlugin& sql_;
  ProcessRunner& runner_;
  std::mutex sqlMutex_;
};

}  // namespace qm::host
