#pragma once
// The desktop program: a splash window and the main window, each a web view on the
// engine through the "app" scheme (no port is opened), and the command bridge.
#include <filesystem>
#include <string>

namespace qm {
class Engine;
}

namespace qm::host {

struct DesktopOptions {
  std::filesystem::path dataDir;     // the per-user application folder (SQL plug-in files)
  std::string selftestScript;        // a script run in the main window once it shows; prints its result
  std::filesystem::path screenshot;  // with selftest: the main window's picture after the script
  bool exitWhenReady = false;        // quit once the main window's page has loaded (start-up benchmark)
};

int runDesktop(Engine& engine, const DesktopOptions& options);

}  // namespace qm::host
