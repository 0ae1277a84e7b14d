#pragma once
// The demo company every fresh sandbox starts with: a bodega in Lima with two branches, series
// B/F/N/T per branch, goods and services under each IGV treatment, walk-in, DNI and RUC customers,
// and three accounts (dueno, admin, cajero) whose password is SandboxOptions::demoPassword.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <string_view>

#include "sandbox/sandbox.hpp"

namespace qm::sandbox {

namespace demo {
inline constexpr std::int64_t kCompanyId = 1;
inline constexpr std::string_view kCompanyRuc = "20999123458";
inline constexpr std::int64_t kMainBranchId = 1;      // "Sede Principal", series B001 F001 N001 T001
inline constexpr std::int64_t kNorthBranchId = 2;     // "Sede Norte", series B002 F002 N002 T002
inline constexpr std::int64_t kOwnerUserId = 1;       // dueno, role 7, employee 101
inline constexpr std::int64_t kAdminUserId = 2;       // admin, role 5, employee 102
inline constexpr std::int64_t kCashierUserId = 3;     // cajero, role 3, employee 103; main branch only
inline constexpr std::int64_t kWalkInCustomerId = 1;  // "CLIENTES VARIOS"
}  // namespace demo

// The seed's rows, with empty password hashes.
std::string_view demoSeedSql();
// Gives every account without a password the demo password, hashed (each with its own salt).
void seedDemoPasswords(SQLite::Database& db, const SandboxOptions& options);

}  // namespace qm::sandbox
