/*
 * Shared helpers for the catalog screens: the company tax defaults reshaped into a TaxBasis, the
 * lookup lists, a print-window trigger and the address a product picture is shown from.
 * loadLookups picks its source by whether offlineStore returns a local store for the session.
 * Otherwise it asks the service. Both paths turn every failure into an empty array after logging,
 * so callers always get arrays and never an error.
 */
#include "client/catalog/catalog_views.hpp"

#include <cstdlib>

#include "client/catalog/catalog_ops.hpp"
#include "client/company/tax_defaults.hpp"
#include "client/core/log.hpp"
#include "client/core/service/service_root.hpp"
#include "client/core/shell/access.hpp"
#include "client/core/store/local_store.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

// Runs the statement with an empty parameter array. A failed read is logged, and a failed read or
// a result that is not an array both give an empty array.
json localRows(store::LocalStore& store, std::string_view sql) {
  auto rows = store.port().select(sql, json::array());
  if (!rows) log::warn("catálogo: no se pudo leer el almacén local: {}", rows.error());
  return rows && rows->is_array() ? *rows : json::array();
}

json orLogged(service::Result<json> got, std::string_view what) {
  if (got) return std::move(*got);
  // Cancelled requests are not logged, but they still give an empty list like any other failure.
  if (!got.error().cancelled) log::warn("catálogo: no se pudo cargar {}: {}", what, got.error().message);
  return json::array();
}

// Gives "" for a non-array or empty list; otherwise the first entry's "id" as text, which is what
// the editor preselects.
std::string firstId(const json& list) {
  if (!list.is_array() || list.empty()) return {};
  return textOf(list.front(), "id");
}

}  // namespace

TaxBasis taxBasis(Ctx& ctx) {
  auto defaults = company::taxDefaults(ctx);
  TaxBasis tax;
  tax.affectation = defaults.affectation;
  tax.rate = defaults.rate;
  tax.sunatCode = defaults.productCode;
  return tax;
}

std::string Lookups::firstCategory() const {
  return firstId(categories);
}

std::string Lookups::firstWarehouse() const {
  return firstId(warehouses);
}

Lookups loadLookups(Ctx& ctx, const session::SessionContext& s, std::string_view loc) {
  Lookups l;
  // The offline path returns early and leaves stockTypes as the empty default, because the local
  // tables hold none.
  if (auto* local = offlineStore(ctx, s)) {
    l.categories = localRows(*local, "SELECT id, title, extra FROM categories ORDER BY id");
    l.units = localRows(*local, "SELECT id, code, name FROM units ORDER BY id");
    l.warehouses = localRows(*local, "SELECT id, title, loc FROM warehouses ORDER BY id");
    return l;
  }
  auto client = ctx.service();
  // Each list is fetched and checked on its own, so one failed call leaves only that list empty.
  l.stockTypes = orLogged(getTipoExistencia(client, quiet()), "los tipos de existencia");
  l.categories = orLogged(getCategorias(client, loc, quiet()), "las categorías");
  l.units = orLogged(getUnits(client, quiet()), "las unidades");
  l.warehouses = orLogged(getWarehouses(client, loc, quiet()), "los almacenes");
  return l;
}

void openPrintWindow(http::Response& res, std::string_view url, std::string_view features) {
  res.trigger(
      "qm:open-window",
      {{"url", url}, {"features", features}, {"blocked", "Por favor permite ventanas emergentes para imprimir"}});
}

std::string pictureAddress(std::string_view image) {
  // Names that hasProductImage rejects give "", so no picture is shown. Other names are
  // URL-encoded into the engine route that serves stored pictures.
  if (!service::hasProductImage(image)) return {};
  return "/inventario/imagen?name=" + http::urlEncode(image);
}

}  // namespace qm::catalog
