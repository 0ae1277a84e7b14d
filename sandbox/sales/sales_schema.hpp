#pragma once
// Tables behind issued sale documents: the SUNAT side of the document header (which the
// receivables screens already read from `invoices`), its payments and instalments, and gift cards.
#include <string_view>

namespace qm::sandbox {

// One migration step; runs after the customers, cash and catalogue steps (it extends `invoices`
// and `invoice_items`).
std::string_view salesSchemaSql();

}  // namespace qm::sandbox
