#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "host/printing/process.hpp"

namespace qm::host {

// The addresses "plugin:shell|open" may hand to the system: exactly
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ with \w = [A-Za-z0-9_] and "."
// any character but a line terminator.
bool isOpenAllowed(std::string_view url);

// Opens an allowed address with the desktop's default handler (xdg-open),
// passing it as a single argument, never through a shell.
std::expected<void, std::string> openExternal(std::string_view url, ProcessRunner& runner);

}  // namespace qm::host
