#pragma once
// Session and workspace: sign-in, the companies and branches a user may enter, switching the
// workspace, permissions, the tax-authority alert, the sign-in page settings, and (in their own
// files) registration, password recovery and the RUC/DNI lookup.
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

// POST /login, GET /user_companies, GET /my_permissions, POST /select_context,
// GET /pos_invoices/get_sunat_messages, GET /packages, the registration, recovery and lookup
// operations, and with faults on the test hooks POST /_sunat_alert and GET /_outbox.
void registerSessionOperations(Registry& registry);

}  // namespace qm::sandbox
