#pragma once
// The service operations of the product movements viewer (the label printing dialog reads its
// product through them too).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/core/service/service_client.hpp"
#include "client/shared/money.hpp"

namespace qm::catalog {

using service::RequestOptions;
using service::ServiceClient;

struct MovementsQuery {
  std::string pid;
  std::string loc;    // sent only when set
  std::string sdate;  // YYYY-MM-DD, sent only when set
  std::string edate;
};

// Fixed texts of a failed load, after the service's own message.
inline constexpr const char* kMovementsRefused = "Error al obtener movimientos";
inline constexpr const char* kMovementsFailed = "No se pudo cargar los movimientos del producto";

// GET /product_movements with `pid`, and `loc`, `sdate`, `edate` when set. The answer's body
// once its `status` says "success"; else the text to tell: for an answer that says otherwise
// its `message` or kMovementsRefused, for a call that got no answer kMovementsFailed. The
// service client tells nothing itself (its error notice is left out).
std::expected<nlohmann::json, std::string> getProductMovements(ServiceClient& client, const MovementsQuery& query);

struct ProductHit {
  std::string pid;
  std::string name;
  std::string code;
  std::string barcode;
  std::string currency;
  Decimal stock;
  Decimal price;
};

// GET /products with `search_text`, `loc` and `limit` 10: the products the viewer's search offers.
service::Result<std::vector<ProductHit>> searchProducts(ServiceClient& client, std::string_view text,
                                                        std::string_view loc, RequestOptions options = {});

}  // namespace qm::catalog
