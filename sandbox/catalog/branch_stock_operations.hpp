#pragma once
// Stock of one product at every branch of the caller's company, for the point of sale's card
// hover and the price chooser: a branch's stock is the sum over its warehouses.
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

// GET /product_branches with `barcode` and/or `product_name`: `data.data` lists every branch
// (main one first) with `location_id`, `location_name`, `qty`, `product_price` and
// `product_currency`. The product is the one with that barcode, else the one with exactly that
// name; 422 without either, 404 when none matches.
void registerBranchStockOperations(Registry& registry);

}  // namespace qm::sandbox
