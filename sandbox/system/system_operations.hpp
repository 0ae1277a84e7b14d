#pragma once
// Operations every client calls before or around signing in: the version check and the global
// announcement banner.
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

void registerSystemOperations(Registry& registry);

}  // namespace qm::sandbox
