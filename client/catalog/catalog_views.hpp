#pragma once
// What the catalog screens share when they answer: guarded endpoints, the session and the
// desktop's offline copy, the lookup lists, failure notices, dialogs that close with page
// events, and the address a product picture is shown from.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/catalog/product_rules.hpp"
#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"

namespace qm::store {
class LocalStore;
}

namespace qm::catalog {

// Page events: lists listen to them ("from:body") and load themselves again.
inline constexpr const char* kCatalogChanged = "qm:catalog-changed";
inline constexpr const char* kCategoriesChanged = "qm:categories-changed";

using ScreenHandler = std::function<http::Response(Ctx&, const session::SessionContext&)>;

// An htmx endpoint behind the guards of the screen route `guardRoute` (no user → "/login", no
// branch → "/select-workspace", guard fails → "/"); an empty `guardRoute` asks only for a user
// and a branch.
void endpoint(Engine& engine, const std::string& method, const std::string& pattern, std::string guardRoute,
              ScreenHandler handler);

session::SessionContext sessionOf(Ctx& ctx);
// The local store when the desktop has no network (the catalog lists from it), else null.
store::LocalStore* offlineStore(Ctx& ctx, const session::SessionContext& s);

// A query parameter (GET) or form field (other methods, then the query); "" when absent.
std::string param(const Ctx& ctx, std::string_view name);
int intParam(const Ctx& ctx, std::string_view name, int fallback);

// The company tax defaults of the session's branch, as the product rules take them.
TaxBasis taxBasis(Ctx& ctx);

// The lists the catalog and its editor offer. Failures are only logged: a list that could not
// be read is empty.
struct Lookups {
  nlohmann::json stockTypes = nlohmann::json::array();  // idtipoexistencia, tipoexistencia
  nlohmann::json categories = nlohmann::json::array();  // id, title
  nlohmann::json units = nlohmann::json::array();       // id, code, name
  nlohmann::json warehouses = nlohmann::json::array();  // id, title
  std::string firstCategory() const;
  std::string firstWarehouse() const;
};
// Online from the service (`loc` for categories and warehouses); offline in the desktop from the
// local tables, without stock types.
Lookups loadLookups(Ctx& ctx, const session::SessionContext& s, std::string_view loc);

// Options for calls whose failure the screen tells itself.
service::RequestOptions quiet();
// The service's `message` first, then the screen's fixed text.
std::string failureText(const service::ServiceError& error, std::string_view fallback);
void noticeFailure(Ctx& ctx, const service::ServiceError& error, std::string_view fallback);

// Raises page events with the answer (merged into its HX-Trigger).
void raise(http::Response& res, std::initializer_list<std::string_view> events);
// Closes the open dialog and raises `events`; nothing is swapped.
http::Response closeDialog(std::initializer_list<std::string_view> events = {});
// An answer that swaps nothing (a refusal told by a notice).
http::Response nothing();
// The answer swapped into another element than the one the request named.
void retarget(http::Response& res, std::string_view target, std::string_view swap = "outerHTML");

// The text, or null when empty, so that {{#x}} skips it.
nlohmann::json optional(std::string_view text);

// Where a product picture is shown from: through the engine, so the page's own origin serves it.
// "" without a picture ("" or "default.png").
std::string pictureAddress(std::string_view image);

// Today in Lima (UTC−5 all year) as YYYY-MM-DD.
std::string todayInLima();

}  // namespace qm::catalog
