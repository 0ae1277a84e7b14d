#pragma once
// A company's document series and its branches (establishments), each write scoped to the
// caller's company and raising its configuration version.
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

// GET|POST|PUT|DELETE /series_crud; POST /serie and /correlativo (what the sale screen reads).
void registerSeriesOperations(Registry& registry);
// GET|POST|PUT|DELETE /locations.
void registerBranchOperations(Registry& registry);

}  // namespace qm::sandbox
