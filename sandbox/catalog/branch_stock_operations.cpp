#include "sandbox/catalog/branch_stock_operations.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"
#include "sandbox/catalog/stock_ledger.hpp"
#include "sandbox/company/company_scope.hpp"

namespace qm::sandbox {

namespace {

using company::sentText;
using Json = nlohmann::json;

// The company's active product with this barcode, else with exactly this name; the oldest one
// when several share it. A barcode nobody has falls back to the name: a cart line may carry a
// code that was edited since.
Json findProduct(SQLite::Database& db, std::int64_t companyId, const std::string& barcode, const std::string& name) {
  const std::string select =
      "SELECT pid, product_price, product_currency FROM products WHERE idempresa = ? AND active = 1";
  if (!barcode.empty()) {
    auto found = selectOne(db, select + " AND barcode = ? ORDER BY pid LIMIT 1", companyId, barcode);
    if (!found.is_null()) return found;
  }
  if (name.empty()) return nullptr;
  return selectOne(db, select + " AND product_name = ? ORDER BY pid LIMIT 1", companyId, name);
}

Reply productBranches(Call& call) {
  if (auto refused = company::requireCompany(call)) return *refused;
  auto companyId = call.user().companyId;
  auto barcode = sentText(call, "barcode").value_or("");
  auto name = sentText(call, "product_name").value_or("");
  if (barcode.empty() && name.empty()) return fail(422, "Indica el producto");

  return call.storage.read([&](SQLite::Database& db) -> Reply {
    auto product = findProduct(db, companyId, barcode, name);
    if (product.is_null()) return fail(404, "Producto no encontrado");
    auto pid = product["pid"].get<std::int64_t>();

    // One row per warehouse (or one for a branch without any); a branch adds its rows up.
    SQLite::Statement query(db,
                            "SELECT l.id, l.name, s.qty FROM locations l"
                            " LEFT JOIN warehouses w ON w.loc_id = l.id AND w.idempresa = l.idempresa"
                            " LEFT JOIN product_stock s ON s.warehouse_id = w.id AND s.pid = ?"
                            " WHERE l.idempresa = ? ORDER BY l.is_main DESC, l.id");
    SQLite::bind(query, pid, companyId);
    struct Branch {
      std::int64_t id;
      std::string name;
      Decimal qty;
    };
    std::vector<Branch> branches;
    while (query.executeStep()) {
      auto id = query.getColumn(0).getInt64();
      if (branches.empty() || branches.back().id != id) branches.push_back({id, query.getColumn(1).getString(), {}});
      if (!query.getColumn(2).isNull())
        branches.back().qty += Decimal::parse(query.getColumn(2).getString()).value_or(Decimal());
    }

    auto entries = Json::array();
    for (const auto& b : branches)
      entries.push_back({{"location_id", b.id},
                         {"location_name", b.name},
                         {"qty", catalog::quantityText(b.qty)},
                         {"product_price", textOf(product, "product_price")},
                         {"product_currency", textOf(product, "product_currency")}});
    return ok(Json{{"data", std::move(entries)}});
  });
}

}  // namespace

void registerBranchStockOperations(Registry& registry) {
  registry.get("/product_branches", Access::signedIn(), productBranches);
}

}  // namespace qm::sandbox
