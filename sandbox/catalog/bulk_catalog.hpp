#pragma once
// A large, realistic catalogue made on demand: what a busy Peruvian bodega-minimarket sells,
// each product with a name, brand, code and a valid EAN-13. For load tests, benchmarks and a
// sandbox seeded at scale; the same index gives the same product on every run.
#include <cstdint>
#include <string>

namespace qm::sandbox::catalog {

struct BulkProduct {
  std::string name;     // "Café Altomayo Clásico 250 g"
  std::string brand;    // "Altomayo"
  std::string code;     // "P0001234"
  std::string barcode;  // "775" + 9 digits + check digit
  std::string price;    // sale price, 2 decimals
  std::string cost;     // unit cost, 2 decimals
  bool service = false;
};

BulkProduct bulkProduct(std::int64_t index);

}  // namespace qm::sandbox::catalog
