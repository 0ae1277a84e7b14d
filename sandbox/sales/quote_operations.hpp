#pragma once
// Quotes (proformas) as the remote service keeps them: numbered per company ("PF-" + tid), kept
// with their lines, and printed as an 80 mm ticket. A quote moves no stock, cash or debt.
//
//   POST /quote_create   customer_id, total, subtotal, tax, notes, invoicedate, items (JSON
//                        text), optionally currency and the customer as written
//                        -> {"id", "tid"}
//   GET  /quote_details  ?id=  -> {"status": "Success", "data": the quote with its items}
//   GET  /quotes         -> {"data": {"data": the branch's quotes, newest first}}
//   GET  /quote_ticket   ?id=  -> {"ticket": base64 PDF, "name": "proforma-PF-<tid>.pdf"}
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

void registerQuoteOperations(Registry& registry);

}  // namespace qm::sandbox
