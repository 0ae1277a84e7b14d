#pragma once
// The demo company at scale: SandboxOptions::seedExtraProducts generated products (the bulk
// catalogue, goods with opening stock in every warehouse) and seedExtraCustomers generated
// customers with DNI, for trying screens and the full synchronisation with realistic volumes.
//
// Runs at every start, in one transaction, and only tops up: the counts already generated are kept
// in sandbox_settings, so restarting with the same numbers adds nothing and larger ones add the
// difference. Smaller numbers never delete anything. Without the demo company it does nothing.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <string>

#include "sandbox/sandbox.hpp"

namespace qm::sandbox {

struct ScaledSeed {
  std::int64_t products = 0;   // generated products added by this run
  std::int64_t customers = 0;  // generated customers added by this run
};

ScaledSeed seedAtScale(SQLite::Database& db, const SandboxOptions& options);

// The n-th generated customer's DNI (8 digits, n from 1): distinct for every n below 10,000,000 and
// apart from the demo's own customers.
std::string generatedDni(std::int64_t n);

}  // namespace qm::sandbox
