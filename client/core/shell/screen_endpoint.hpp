#pragma once
// What every screen's htmx endpoints share: the guards of their screen's route, the session,
// reading parameters, and the desktop's offline copy.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"

namespace qm {
namespace store {
class LocalStore;
}

namespace shell {

using ScreenHandler = std::function<http::Response(Ctx&, const session::SessionContext&)>;

// An htmx endpoint behind the guards of the screen route `guardRoute` (no user → "/login", no
// branch → "/select-workspace", guard fails → "/"); an empty `guardRoute` asks only for a user
// and a branch.
void endpoint(Engine& engine, const std::string& method, const std::string& pattern, std::string guardRoute,
              ScreenHandler handler);

session::SessionContext sessionOf(Ctx& ctx);
// The local store when the desktop has no network (its copies are what the screens show), else
// null.
store::LocalStore* offlineStore(Ctx& ctx, const session::SessionContext& s);

// A query parameter (GET) or form field (other methods, then the query); "" when absent.
std::string param(const Ctx& ctx, std::string_view name);
int intParam(const Ctx& ctx, std::string_view name, int fallback);
// The text, or null when empty, so that {{#x}} skips it.
nlohmann::json optional(std::string_view text);

}  // namespace shell
}  // namespace qm
