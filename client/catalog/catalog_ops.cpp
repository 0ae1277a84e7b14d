/*
 * Wraps the service client's catalog calls. Each one builds its query or body, calls one route,
 * and passes a failure through unchanged as the unexpected error. On success, list reduces the
 * answer to its rows with listOf, and body returns the whole JSON. productBody prepares the
 * multipart record shared by create and update.
 */
#include "client/catalog/catalog_ops.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::catalog {

using nlohmann::json;

namespace {

// Adds each query pair to the options by moving its value in; the options are taken by value, so
// the caller's copy is untouched.
RequestOptions withQuery(RequestOptions options, http::Params query) {
  for (auto& [key, value] : query) options.query.emplace(key, std::move(value));
  return options;
}

Result<json> list(Result<service::ServiceResponse> answer) {
  if (!answer) return std::unexpected(answer.error());
  return listOf(answer->json);
}

Result<json> body(Result<service::ServiceResponse> answer) {
  if (!answer) return std::unexpected(answer.error());
  return answer->json;
}

service::MultipartBody productBody(const json& fields, const std::optional<Picture>& picture) {
  service::MultipartBody body;
  // Fields that are not a JSON object are replaced by an empty object. With a picture, the stored
  // name under "image" is dropped and the file is attached under that same name.
  body.fields = fields.is_object() ? fields : json::object();
  if (picture) {
    body.fields.erase("image");  // the new file replaces the stored name
    body.files.push_back({"image", picture->name, picture->contentType, picture->bytes});
  }
  return body;
}

}  // namespace

Result<ProductList> getProducts(ServiceClient& client, const ProductQuery& q, RequestOptions options) {
  // The category is sent as pcat. Warehouse, type and category go out only when set.
  http::Params query{{"loc", q.loc},
                     {"search_text", q.search},
                     {"limit", std::to_string(q.limit)},
                     {"offset", std::to_string(q.offset)}};
  if (!q.warehouse.empty()) query.emplace("warehouse", q.warehouse);
  if (!q.type.empty()) query.emplace("type", q.type);
  if (!q.category.empty()) query.emplace("pcat", q.category);
  auto answer = client.get("/products", withQuery(std::move(options), std::move(query)));
  if (!answer) return std::unexpected(answer.error());
  ProductList out;
  out.rows = listOf(answer->json);
  // The row count is the fallback when the answer has no integer total; the whole answer is kept
  // for callers that read other members.
  out.total = static_cast<long long>(out.rows.size());
  if (auto total = integerOf(answer->json, "total")) out.total = *total;
  out.answer = std::move(answer->json);
  return out;
}

Result<json> createProduct(ServiceClient& client, const json& fields, const std::optional<Picture>& picture,
                           RequestOptions options) {
  auto sent = productBody(fields, picture);
  // Without pid the service treats the record as new.
  sent.fields.erase("pid");
  return body(client.post("/inventory", std::move(sent), options));
}

Result<json> updateProduct(ServiceClient& client, const json& fields, const std::optional<Picture>& picture,
                           RequestOptions options) {
  auto sent = productBody(fields, picture);
  // Still a POST, but with the body's asPut() form (the `_method` override), keeping the pid that
  // create removes.
  return body(client.post("/inventory", std::move(sent.asPut()), options));
}

Result<json> deleteProduct(ServiceClient& client, std::string_view id, RequestOptions options) {
  return body(client.del("/inventory", withQuery(std::move(options), {{"id", std::string(id)}})));
}

Result<json> stockAdjustment(ServiceClient& client, std::string_view pid, std::string_view qty, std::string_view type,
                             std::string_view reason, RequestOptions options) {
  service::MultipartBody sent;
  // All four values go as multipart text fields, the quantity exactly as typed.
  sent.fields = {{"pid", pid}, {"qty", qty}, {"type", type}, {"reason", reason}};
  return body(client.post("/stock_adjustment", std::move(sent), options));
}

Result<json> getTipoExistencia(ServiceClient& client, RequestOptions options) {
  return list(client.get("/tipo_existencia", options));
}

Result<json> getCategorias(ServiceClient& client, std::string_view loc, RequestOptions options) {
  return list(client.get("/categorias", withQuery(std::move(options), {{"loc", std::string(loc)}})));
}

Result<json> getUnits(ServiceClient& client, RequestOptions options) {
  return list(client.get("/units", options));
}

Result<json> getWarehouses(ServiceClient& client, std::string_view loc, RequestOptions options) {
  return list(client.get("/warehouses", withQuery(std::move(options), {{"loc", std::string(loc)}})));
}

Result<json> getCategories(ServiceClient& client, RequestOptions options) {
  return list(client.get("/categories", options));
}

Result<json> createCategory(ServiceClient& client, std::string_view title, std::string_view extra,
                            RequestOptions options) {
  // Categories are form-encoded, not multipart. An update adds the id and uses PUT.
  service::FormBody form;
  form.fields = {{"title", title}, {"extra", extra}};
  return body(client.post("/categories", std::move(form), options));
}

Result<json> updateCategory(ServiceClient& client, std::string_view id, std::string_view title, std::string_view extra,
                            RequestOptions options) {
  service::FormBody form;
  form.fields = {{"title", title}, {"extra", extra}, {"id", id}};
  return body(client.put("/categories", std::move(form), options));
}

Result<json> deleteCategory(ServiceClient& client, std::string_view id, RequestOptions options) {
  return body(client.del("/categories", withQuery(std::move(options), {{"id", std::string(id)}})));
}

Result<json> searchProductClasses(ServiceClient& client, std::string_view query, RequestOptions options) {
  return list(client.get("/sunat_search", withQuery(std::move(options), {{"query", std::string(query)}})));
}

Result<json> getProductClass(ServiceClient& client, std::string_view id, RequestOptions options) {
  auto answer = client.get("/sunat_clase", withQuery(std::move(options), {{"id", std::string(id)}}));
  if (!answer) return std::unexpected(answer.error());
  const json& got = answer->json;
  // Unwraps `data` only when it is an object; any other shape returns the answer as it came.
  if (got.is_object() && got.contains("data") && got["data"].is_object()) return got["data"];
  return got;
}

Result<json> getExchangeRate(ServiceClient& client, std::string_view currency, std::string_view date,
                             RequestOptions options) {
  // Returns the whole answer, leaving callers to pick the rate out of it.
  return body(client.get("/tipocambio", withQuery(std::move(options),
                                                  {{"currency", std::string(currency)}, {"date", std::string(date)}})));
}

}  // namespace qm::catalog
