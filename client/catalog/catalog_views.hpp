#pragma once
// What the catalog screens share when they answer: guarded endpoints, the session and the
// desktop's offline copy, the lookup lists, print windows, and the address a product picture is
// shown from. The answer helpers are the engine's (client/core/answers.hpp).
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/catalog/product_rules.hpp"
#include "client/core/answers.hpp"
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

// Asks the page to open `url` in a print window of its own (app.js: "qm:open-window").
void openPrintWindow(http::Response& res, std::string_view url, std::string_view features);

// Where a product picture is shown from: through the engine, so the page's own origin serves it.
// "" without a picture ("" or "default.png").
std::string pictureAddress(std::string_view image);

}  // namespace qm::catalog
