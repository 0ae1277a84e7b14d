#pragma once
// The whole sandbox as the framework runs it: every subsystem's schema steps (schema_list.cpp),
// the seed that tops the demo company up at each start (seed_scale.cpp) and every subsystem's
// operations. A new subsystem adds one call to registerAllOperations (operations.cpp); its
// operations and tests live in its own folder (sandbox/sales/, ...).
#include "sandbox/core/server.hpp"

namespace qm::sandbox {

void registerAllOperations(Registry& registry);

// The sandbox's schema and seed with these operations: every subsystem's by default; a test of
// one subsystem passes only its own.
Parts sandboxParts(Wiring operations = registerAllOperations);

}  // namespace qm::sandbox
