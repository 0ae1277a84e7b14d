#pragma once
// Every subsystem's operations. A new subsystem adds one call to registerAllOperations
// (sandbox.cpp); its operations and tests live in its own folder (sandbox/sales/, ...).
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

void registerAllOperations(Registry& registry);

}  // namespace qm::sandbox
