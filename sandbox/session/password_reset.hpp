#pragma once
// Password recovery. "/forgot_password" answers the same whether or not the address has an
// account; for one that does, it mails (to the outbox) a six-digit code, valid 30 minutes, single
// use, stored only as a password-style hash. "/reset_password" takes the code and the new password
// and ends every session of the account.
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

void registerPasswordResetOperations(Registry& registry);

}  // namespace qm::sandbox
