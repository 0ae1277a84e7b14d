#pragma once
// The sandbox's schema and seed as an ordered list of migrations, the subsystems' steps among
// them (a subsystem writes its SQL beside its operations, e.g. sales/sales_schema.hpp). A later
// change appends a step with the next version number; a shipped step is never edited.
#include <span>

#include "sandbox/core/storage.hpp"

namespace qm::sandbox {

std::span<const Migration> migrations();

}  // namespace qm::sandbox
