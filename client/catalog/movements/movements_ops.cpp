/*
 * Wraps two service calls for the movements viewer. getProductMovements turns GET
 * /product_movements into either the answer body or a message to show, and searchProducts turns
 * GET /products into a list of hits. Neither keeps any state; each builds its own query on the
 * request options it sends.
 */
#include "client/catalog/movements/movements_ops.hpp"

#include <cstdint>

#include "client/shared/json_fields.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

// Only the strings "success" or "Success" count. A missing, non-string or different status is not
// a success.
bool saysSuccess(const json& body) {
  if (!body.is_object()) return false;
  auto it = body.find("status");
  return it != body.end() && it->is_string() && (*it == "success" || *it == "Success");
}

}  // namespace

std::expected<json, std::string> getProductMovements(ServiceClient& client, const MovementsQuery& query) {
  RequestOptions options;
  // The client's error toast is skipped; the caller shows the returned text instead.
  options.skipErrorToast = true;
  options.query = {{"pid", query.pid}};
  // An empty branch or date is left out of the query rather than sent blank.
  if (!query.loc.empty()) options.query.emplace("loc", query.loc);
  if (!query.sdate.empty()) options.query.emplace("sdate", query.sdate);
  if (!query.edate.empty()) options.query.emplace("edate", query.edate);
  auto answer = client.get("/product_movements", options);
  if (!answer) {
    const auto& error = answer.error();
    // A refusal the service explained (its envelope) is an answer; no answer, or a broken
    // service, is a failed call.
    bool answered = error.status > 0 && error.status < 500 && error.json.is_object();
    // A 404 with a JSON body gives its message or kMovementsRefused. No answer (status 0), a 500
    // or above, or a body that is not an object gives kMovementsFailed.
    return std::unexpected(service::messageOr(error.json, answered ? kMovementsRefused : kMovementsFailed));
  }
  // A 200 whose status is not success is treated as a refusal too.
  if (!saysSuccess(answer->json)) return std::unexpected(service::messageOr(answer->json, kMovementsRefused));
  return std::move(answer->json);
}

service::Result<std::vector<ProductHit>> searchProducts(ServiceClient& client, std::string_view text,
                                                        std::string_view loc, RequestOptions options) {
  // This replaces anything the caller put in options.query; the limit is fixed at 10.
  options.query = {{"search_text", std::string(text)}, {"loc", std::string(loc)}, {"limit", "10"}};
  auto answer = client.get("/products", options);
  if (!answer) return std::unexpected(answer.error());
  const json& body = answer->json;
  // The list is `data` when the body is an object that has it, otherwise the body itself. A list
  // that is not an array gives no hits rather than an error.
  const json& list = body.is_object() && body.contains("data") ? body["data"] : body;
  std::vector<ProductHit> hits;
  if (!list.is_array()) return hits;
  for (const auto& row : list) {
    // Rows that are not objects are skipped.
    if (!row.is_object()) continue;
    hits.push_back({textOf(row, "pid"), textOf(row, "product_name"), textOf(row, "product_code"),
                    textOf(row, "barcode"), textOf(row, "product_currency"), decimalOrZero(row, "qty"),
                    decimalOrZero(row, "product_price")});
  }
  return hits;
}

}  // namespace qm::catalog
