#pragma once
// The full synchronisation: the service's lists written into the desktop's local store. Each
// table is replaced inside one transaction (the catalogue is built beside the live one and
// swapped in), so a run cut short leaves every table entirely as it was or entirely new, never
// half of each; a sale saved meanwhile waits a fraction of a second at most.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/store/local_store.hpp"

namespace qm::sync {

struct SyncCounts {
  long products = 0;  // elements of `products` received
  long clients = 0;   // elements of `customers` received
};

// "01"/"F" → "F", "03"/"B" → "B", "00"/"N" → "N"; anything else as it comes.
std::string typeLetter(std::string_view code);

// Writes the answer's `data` into the store: a list that is absent or empty leaves its table as
// it is; `company` and `credentials_sunat` replace their one row; then the numbering keys
// "last_corr_<letter>_<serie>" take the highest `tid` of the recent documents; the dashboard
// and the open register last. `now` is the ISO time stamped on those two.
std::expected<SyncCounts, std::string> applyFullSync(store::LocalStore& store, const nlohmann::json& data,
                                                     std::string_view now);

}  // namespace qm::sync
