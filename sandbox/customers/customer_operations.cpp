#include "sandbox/customers/customer_operations.hpp"

#include <algorithm>

#include "sandbox/core/storage.hpp"

namespace qm::sandbox {

namespace {

// GET /clients: `search_text` in the name or the document number, at most `limit` rows.
Reply listClients(Call& call) {
  auto search = call.text("search_text", "");
  auto limit = std::clamp<std::int64_t>(call.integer("limit").value_or(20), 1, 200);
  auto rows = call.storage.read([&](SQLite::Database& db) {
    return selectAll(db,
                     "SELECT id, name, numdoc, tipodoc, address FROM customers"
                     " WHERE idempresa = ? AND (? = '' OR name LIKE '%' || ? || '%' OR numdoc LIKE '%' || ? || '%')"
                     " ORDER BY name LIMIT ?",
                     call.user().companyId, search, search, search, limit);
  });
  return ok(rows);
}

}  // namespace

void registerCustomerOperations(Registry& registry) {
  registry.get("/clients", Access::signedIn(), listClients);
}

}  // namespace qm::sandbox
