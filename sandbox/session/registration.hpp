#pragma once
// Self-service sign-up and new companies. An account made by "/register_account" is unfinished
// until "/setup_company" gives it its first company; "/create_company" adds another company to a
// signed-in user. Either way the user becomes the new company's owner (role 7) with one main
// branch, its series, a warehouse, the walk-in customer, the default role matrix and tax defaults.
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

// POST "/register_account", "/setup_company", "/create_company", "/google_auth".
void registerRegistrationOperations(Registry& registry);

}  // namespace qm::sandbox
