#pragma once
#include <filesystem>

namespace qm {
// The per-user application folder: $XDG_DATA_HOME (or ~/.local/share)/com.brevik.quillmar.
std::filesystem::path appDataDir();
}  // namespace qm
