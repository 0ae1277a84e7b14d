#pragma once
// What the company and branch screens share when they answer: guarded endpoints, the session,
// the desktop's offline copy, and company logos. The answer helpers are the engine's
// (client/core/answers.hpp).
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/answers.hpp"
#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"
#include "client/core/shell/screen_endpoint.hpp"

namespace qm::store {
class LocalStore;
}

namespace qm::company {

// The guarded endpoints, session and parameters every screen shares.
using shell::endpoint;
using shell::offlineStore;
using shell::param;
using shell::sessionOf;

// Rows of a local table; an empty list when the store cannot be read.
nlohmann::json localRows(store::LocalStore& store, std::string_view sql);

// The company the session works in: role 5 and above, or its owner, plan sales.
bool mayPlanSales(const session::SessionContext& s);

// The address a company logo is shown from: through the engine, so the page's own origin
// serves it; an absolute address is kept. "" without a logo.
std::string logoAddress(std::string_view logo);

}  // namespace qm::company
