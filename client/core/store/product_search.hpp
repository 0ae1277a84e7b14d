#pragma once
// Finding products in the local store the way the service finds them: by name, code,
// barcode or brand, case and Spanish accents ignored ("cafe" finds "Café"), through a
// trigram index so a 100,000-product catalogue answers while the cashier types.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/store/local_store.hpp"

namespace qm::store {

struct ProductPage {
  nlohmann::json rows = nlohmann::json::array();  // products_cache rows, by folded name
  long long total = 0;                            // every match, not only this page
};

// Every word of `text` must appear; an empty text lists everything. `category` (pcat) and
// `type` ("S" services, "P" goods) narrow it when given.
std::expected<ProductPage, std::string> searchProducts(LocalStore& store, std::string_view text, int limit, int offset,
                                                       std::string_view category = {}, std::string_view type = {});

// The index and the triggers that keep it in step with products_cache. Idempotent;
// LocalStore::open runs it.
std::expected<void, std::string> prepareProductSearch(SqlPort& port);

}  // namespace qm::store
