#pragma once
// The desktop's full synchronisation: everything its local store keeps, for the branch named by
// "X-Location" (else the session's), in one answer.
//
//   GET /sync  -> {"status": "Success", "data": {
//                    locations, warehouses, categories, series (B/F/N of the branch), products (with
//                    the branch's stock as qty), customers, company, credentials_sunat, accounts,
//                    units, currencies, doc_types, tax_types, operation_types, price_types,
//                    recent_invoices (the branch's latest 200) and invoice_items, recent_quotes
//                    and quote_items, dashboard_stats, active_register}}
//
// The Sol and certificate passwords never leave the service: `clavesol` is always empty.
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

void registerSyncOperations(Registry& registry);

}  // namespace qm::sandbox
