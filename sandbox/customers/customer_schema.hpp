#pragma once
// Tables behind customers and suppliers: customer groups, customer-portal accounts, suppliers,
// the accounts money is collected into, the sales documents a customer may owe on, their
// collections (cobros) and the money movements they leave. Plus demo rows for the seeded company.
#include <string_view>

namespace qm::sandbox {

// One migration step; run once, after the initial schema and the demo seed.
std::string_view customerSchemaSql();
// A later step: the walk-in customer ("CLIENTES VARIOS", def 1) carries document type "1".
std::string_view walkInDocumentTypeSql();

}  // namespace qm::sandbox
