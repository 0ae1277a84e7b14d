#pragma once
// A sale handed over by another screen (a customer, products to add, or a text to search),
// applied once: the same hand-over arriving again (a double event, a page restored from
// history) changes nothing.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "client/sales/pos/pos_state.hpp"

namespace qm::sales {

// `data` holds `client`, `itemsToAdd` ([{product, qty}]), `prodSearch` and `saleId`. Its key is
// `saleId`, else the list of "pid:qty" of its items, else the search text. Answers the text to
// search for ("" when there is none or the hand-over was already applied).
std::expected<std::string, std::string> applyHandOver(PosState& st, const nlohmann::json& data);

}  // namespace qm::sales
