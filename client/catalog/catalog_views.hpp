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
#include "client/core/shell/screen_endpoint.hpp"

namespace qm::store {
class LocalStore;
}

namespace qm::catalog {

// The guarded endpoints, session and parameters every screen shares.
using shell::endpoint;
using shell::intParam;
using shell::offlineStore;
using shell::optional;
using shell::param;
using shell::ScreenHandler;
using shell::sessionOf;

// Page events: lists listen to them ("from:body") and load themselves again.
inline constexpr const char* kCatalogChanged = "qm:catalog-changed";
inline constexpr const char* kCategoriesChanged = "qm:categories-changed";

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

// Where a product picture is shown from: through the engine, so the page's own origin serves it.
// "" without a picture ("" or "default.png").
std::string pictureAddress(std::string_view image);

// Today in Lima (UTC−5 all year) as YYYY-MM-DD.
std::string todayInLima();

}  // namespace qm::catalog
