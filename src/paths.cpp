/*
 * Picks the per-user data folder: $XDG_DATA_HOME, else ~/.local/share, else the system temporary
 * folder, each joined with kAppId; an empty variable counts as unset.
 */
#include "src/paths.hpp"

#include <cstdlib>

#include "client/core/engine.hpp"

namespace qm {

std::filesystem::path appDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / kAppId;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / kAppId;
  return std::filesystem::temp_directory_path() / kAppId;
}

}  // namespace qm
