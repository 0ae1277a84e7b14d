#pragma once
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {
// The company's customers. For now the search the header uses; the customer screens add the rest.
void registerCustomerOperations(Registry& registry);
}  // namespace qm::sandbox
