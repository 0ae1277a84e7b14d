#pragma once
// The catalog's schema step: the searchable key and indexes on products, the full-text index that
// answers substring searches over large catalogs, the stock movements ledger, the stock types and
// exchange rates the editor reads, and more demo products with barcodes and stock.
#include <string_view>

namespace qm::sandbox {

std::string_view catalogSchemaSql();

}  // namespace qm::sandbox
