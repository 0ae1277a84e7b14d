#pragma once
// View models of the shared pieces templates include as partials.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/shared/pager.hpp"

namespace qm {

// For {{> core/pager}}: "Mostrando 1 - 10 de 57 clientes", page size, and the buttons.
// `url` is the list's address with its other query parameters; `target` the element
// (css selector) the list is swapped into.
nlohmann::json pagerView(const Pager& pager, std::string_view label, std::string_view url, std::string_view target);

// Adds (or replaces) one query parameter of an address.
std::string withQuery(std::string_view url, std::string_view key, std::string_view value);

}  // namespace qm
