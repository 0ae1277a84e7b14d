#include "sandbox/operations.hpp"

#include "sandbox/cash/cash_operations.hpp"
#include "sandbox/catalog/branch_stock_operations.hpp"
#include "sandbox/catalog/catalog_operations.hpp"
#include "sandbox/company/company_operations.hpp"
#include "sandbox/customers/customer_operations.hpp"
#include "sandbox/realtime/realtime_operations.hpp"
#include "sandbox/sales/issue_operations.hpp"
#include "sandbox/sales/quote_operations.hpp"
#include "sandbox/schema_list.hpp"
#include "sandbox/seed_scale.hpp"
#include "sandbox/session/session_operations.hpp"
#include "sandbox/sync/sync_operations.hpp"
#include "sandbox/system/system_operations.hpp"

namespace qm::sandbox {

void registerAllOperations(Registry& registry) {
  registerSystemOperations(registry);
  registerSessionOperations(registry);
  registerCustomerOperations(registry);
  registerCompanyOperations(registry);
  registerCashOperations(registry);
  registerCatalogOperations(registry);
  registerBranchStockOperations(registry);
  registerIssueOperations(registry);
  registerQuoteOperations(registry);
  registerRealtimeOperations(registry);
  registerSyncOperations(registry);
}

Parts sandboxParts(Wiring operations) {
  return {.migrations = migrations(),
          .seed = [](SQLite::Database& db, const SandboxOptions& options) { seedAtScale(db, options); },
          .operations = std::move(operations)};
}

}  // namespace qm::sandbox
