#pragma once
// Tables behind issued sale documents: the SUNAT side of the document header (which the
// receivables screens already read from `invoices`), its payments and instalments, and gift cards.
#include <string_view>

namespace qm::sandbox {

// One migration step; runs after the customers, cash and catalogue steps (it extends `invoices`
// and `invoice_items`).
std::string_view salesSchemaSql();

// The warehouse of each sold line; after the company retention step.
std::string_view itemWarehouseSchemaSql();

// The quotes (proformas) a company offers its customers, and their lines; after the sales step.
std::string_view quotesSchemaSql();

}  // namespace qm::sandbox
