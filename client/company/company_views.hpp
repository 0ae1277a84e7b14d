#pragma once
// What the company and branch screens share when they answer: guarded endpoints, the session,
// the desktop's offline copy, failure notices, and answers that swap elsewhere or close dialogs.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"
#include "client/core/shell/screen_endpoint.hpp"

namespace qm::store {
class LocalStore;
}

namespace qm::company {

// The guarded endpoints, session and parameters every screen shares.
using shell::offlineStore;
using shell::param;
using shell::sessionOf;

using ScreenHandler = std::function<http::Response(Ctx&, const session::SessionContext&)>;

// An htmx endpoint behind the guards of the screen route `guardRoute` (no user → "/login", no
// branch → "/select-workspace", guard fails → "/").
void endpoint(Engine& engine, const std::string& method, const std::string& pattern, std::string guardRoute,
              ScreenHandler handler);

// Rows of a local table; an empty list when the store cannot be read.
nlohmann::json localRows(store::LocalStore& store, std::string_view sql);

// The company the session works in: role 5 and above, or its owner, plan sales.
bool mayPlanSales(const session::SessionContext& s);

// Options for calls whose failure the screen tells itself.
service::RequestOptions quiet();
// The service's `message` first, then the screen's fixed text.
std::string failureText(const service::ServiceError& error, std::string_view fallback);
void noticeFailure(Ctx& ctx, const service::ServiceError& error, std::string_view fallback);

// An answer that swaps nothing.
http::Response nothing();
// Raises page events with the answer (merged into its HX-Trigger).
void raise(http::Response& res, std::initializer_list<std::string_view> events);
// The answer swapped into `target` instead of the element the request named.
void retarget(http::Response& res, std::string_view target, std::string_view swap = "outerHTML");
// Closes the open dialog (the page's "qm:close-dialog").
void closeDialog(http::Response& res);

// The address a company logo is shown from: through the engine, so the page's own origin
// serves it; an absolute address is kept. "" without a logo.
std::string logoAddress(std::string_view logo);

}  // namespace qm::company
