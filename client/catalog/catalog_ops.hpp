#pragma once
// The catalog's service operations: products, the stock adjustment, categories and the lookup
// lists the editor offers. Each returns what its callers read (a list, the answer's `data`, or
// the whole answer when they read its members) or the service client's error.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/service/service_client.hpp"

namespace qm::catalog {

using service::RequestOptions;
using service::Result;
using service::ServiceClient;

struct ProductQuery {
  std::string loc;
  std::string search;  // search_text
  int limit = 20;
  int offset = 0;
  std::string warehouse;  // "" all
  std::string type;       // "P", "S" or "" both
  std::string category;   // pcat, "" all
};

struct ProductList {
  nlohmann::json rows = nlohmann::json::array();
  long long total = 0;
  nlohmann::json answer;  // the whole answer (the value by currency sits there)
};

// GET /products with `loc`, `search_text`, `limit`, `offset` and, when set, `warehouse` and
// `type`. The total is the answer's `total`, else the rows' count.
Result<ProductList> getProducts(ServiceClient& client, const ProductQuery& query, RequestOptions options = {});

// A picture chosen in the editor.
struct Picture {
  std::string name;
  std::string contentType;
  std::string bytes;
};

// POST /inventory, multipart: the record's fields and the picture as `image`. The answer (the
// product as listed sits in `data`).
Result<nlohmann::json> createProduct(ServiceClient& client, const nlohmann::json& fields,
                                     const std::optional<Picture>& picture, RequestOptions options = {});
// The same with `pid` and `_method` = "PUT". Without a new picture `fields` carries the stored
// file name as `image`.
Result<nlohmann::json> updateProduct(ServiceClient& client, const nlohmann::json& fields,
                                     const std::optional<Picture>& picture, RequestOptions options = {});
// DELETE /inventory with `id`.
Result<nlohmann::json> deleteProduct(ServiceClient& client, std::string_view id, RequestOptions options = {});

// POST /stock_adjustment, multipart: `pid`, `qty`, `type` ("1" entry, "2" exit), `reason`.
Result<nlohmann::json> stockAdjustment(ServiceClient& client, std::string_view pid, std::string_view qty,
                                       std::string_view type, std::string_view reason, RequestOptions options = {});

// Lookup lists (each a JSON array, taken from the answer or its `data`).
Result<nlohmann::json> getTipoExistencia(ServiceClient& client, RequestOptions options = {});
Result<nlohmann::json> getCategorias(ServiceClient& client, std::string_view loc, RequestOptions options = {});
Result<nlohmann::json> getUnits(ServiceClient& client, RequestOptions options = {});
Result<nlohmann::json> getWarehouses(ServiceClient& client, std::string_view loc, RequestOptions options = {});

// The categories screen: GET /categories (`data`), POST (new), PUT (with `id`) form-encoded
// with `title` and `extra`, DELETE with `id`. Writes answer the whole answer.
Result<nlohmann::json> getCategories(ServiceClient& client, RequestOptions options = {});
Result<nlohmann::json> createCategory(ServiceClient& client, std::string_view title, std::string_view extra,
                                      RequestOptions options = {});
Result<nlohmann::json> updateCategory(ServiceClient& client, std::string_view id, std::string_view title,
                                      std::string_view extra, RequestOptions options = {});
Result<nlohmann::json> deleteCategory(ServiceClient& client, std::string_view id, RequestOptions options = {});

// The SUNAT product classifier: GET /sunat_search with `query` (a list of `idclase`, `clase`,
// `segmento`, `familia`) and GET /sunat_clase with `id` (one class: `data`, else the answer).
Result<nlohmann::json> searchProductClasses(ServiceClient& client, std::string_view query, RequestOptions options = {});
Result<nlohmann::json> getProductClass(ServiceClient& client, std::string_view id, RequestOptions options = {});

// GET /tipocambio with `currency` and `date` (YYYY-MM-DD): the whole answer (see pickRate).
Result<nlohmann::json> getExchangeRate(ServiceClient& client, std::string_view currency, std::string_view date,
                                       RequestOptions options = {});

}  // namespace qm::catalog
