#include "client/company/company_ops.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::company {

using nlohmann::json;

namespace {

Result<json> body(Result<service::ServiceResponse> answer) {
  if (!answer) return std::unexpected(answer.error());
  return answer->json;
}

Result<json> list(Result<service::ServiceResponse> answer) {
  if (!answer) return std::unexpected(answer.error());
  return listOf(answer->json);
}

Result<json> dataObject(Result<service::ServiceResponse> answer) {
  if (!answer) return std::unexpected(answer.error());
  const json& b = answer->json;
  if (b.is_object() && b.contains("data") && b["data"].is_object()) return b["data"];
  return b;
}

RequestOptions withQuery(RequestOptions options, http::Params query) {
  options.query = std::move(query);
  return options;
}

service::FormBody form(json fields) {
  service::FormBody f;
  f.fields = std::move(fields);
  return f;
}

}  // namespace

Result<json> getSystemConfig(ServiceClient& client, std::string_view loc, RequestOptions options) {
  return body(client.get("/system_config", withQuery(std::move(options), {{"loc", std::string(loc)}})));
}

Result<json> getSettings(ServiceClient& client, std::string_view loc, RequestOptions options) {
  return dataObject(client.get("/settings", withQuery(std::move(options), {{"loc", std::string(loc)}})));
}

Result<json> updateSettings(ServiceClient& client, const json& fields, RequestOptions options) {
  return body(client.post("/settings", form(fields), options));
}

Result<json> uploadSettingsFile(ServiceClient& client, std::string_view type, UploadFile file,
                                std::optional<std::string> password, std::string_view loc, RequestOptions options) {
  service::MultipartBody multipart;
  multipart.fields = {{"type", std::string(type)}, {"loc", std::string(loc)}};
  if (password) multipart.fields["password"] = *password;
  multipart.files.push_back({"file", std::move(file.name), std::move(file.contentType), std::move(file.bytes)});
  return body(client.post("/settings_upload", std::move(multipart), options));
}

Result<service::ServiceResponse> downloadSettingsCredentials(ServiceClient& client, std::string_view loc,
                                                             RequestOptions options) {
  options.binary = true;
  return client.get("/settings_credentials", withQuery(std::move(options), {{"loc", std::string(loc)}}));
}

Result<json> testGreApi(ServiceClient& client, const GreCredentials& c, std::string_view loc, RequestOptions options) {
  return body(client.post("/test_gre_api",
                          form({{"client_id", c.clientId},
                                {"client_secret", c.clientSecret},
                                {"username", c.username},
                                {"password", c.password},
                                {"loc", std::string(loc)}}),
                          options));
}

Result<json> getSeries(ServiceClient& client, std::string_view loc, RequestOptions options) {
  return list(client.get("/series_crud", withQuery(std::move(options), {{"loc", std::string(loc)}})));
}

Result<json> createSeries(ServiceClient& client, std::string_view type, std::string_view serie, std::string_view loc,
                          RequestOptions options) {
  return body(client.post(
      "/series_crud",
      form({{"idtipocomprobante", std::string(type)}, {"serie", std::string(serie)}, {"loc", std::string(loc)}}),
      options));
}

Result<json> updateSeries(ServiceClient& client, std::string_view id, std::string_view type, std::string_view serie,
                          std::string_view loc, RequestOptions options) {
  return body(client.put("/series_crud",
                         form({{"id", std::string(id)},
                               {"idtipocomprobante", std::string(type)},
                               {"serie", std::string(serie)},
                               {"loc", std::string(loc)}}),
                         options));
}

Result<json> setSeriesState(ServiceClient& client, std::string_view id, bool active, RequestOptions options) {
  return body(client.put("/series_crud", form({{"id", std::string(id)}, {"estado", active ? "1" : "0"}}), options));
}

Result<json> deleteSeries(ServiceClient& client, std::string_view id, RequestOptions options) {
  return body(client.del("/series_crud", withQuery(std::move(options), {{"id", std::string(id)}})));
}

Result<json> getLocations(ServiceClient& client, std::string_view companyId, RequestOptions options) {
  http::Params query;
  if (!companyId.empty()) query.emplace("idempresa", std::string(companyId));
  return list(client.get("/locations", withQuery(std::move(options), std::move(query))));
}

Result<json> saveLocation(ServiceClient& client, const json& branch, RequestOptions options) {
  bool existing = branch.contains("id") && !branch["id"].is_null() && branch["id"] != "";
  return body(existing ? client.put("/locations", form(branch), options)
                       : client.post("/locations", form(branch), options));
}

Result<json> deleteLocation(ServiceClient& client, std::string_view id, RequestOptions options) {
  return body(client.del("/locations", withQuery(std::move(options), {{"id", std::string(id)}})));
}

Result<json> getStaffs(ServiceClient& client, RequestOptions options) {
  return list(client.get("/staffs", options));
}

Result<json> lookupRuc(ServiceClient& client, std::string_view ruc, std::string_view loc, RequestOptions options) {
  return dataObject(client.get(
      "/buscarsunat",
      withQuery(std::move(options),
                {{"numdoc", std::string(ruc)}, {"tpdoc", "6"}, {"loc", std::string(loc)}, {"bypass_local", "1"}})));
}

Result<json> getDepartamentos(ServiceClient& client, RequestOptions options) {
  return list(client.get("/departamentos", options));
}

Result<json> getProvincias(ServiceClient& client, std::string_view departmentId, RequestOptions options) {
  return list(client.get("/provincias", withQuery(std::move(options), {{"iddepa", std::string(departmentId)}})));
}

Result<json> getCiudades(ServiceClient& client, std::string_view provinceId, RequestOptions options) {
  return list(client.get("/ciudades", withQuery(std::move(options), {{"idprov", std::string(provinceId)}})));
}

Result<json> getUbigeoDetail(ServiceClient& client, std::string_view districtId, RequestOptions options) {
  return dataObject(client.get("/ubigeo_detail", withQuery(std::move(options), {{"idciu", std::string(districtId)}})));
}

Result<json> searchSunatProducts(ServiceClient& client, std::string_view query, RequestOptions options) {
  return list(client.get("/sunat_search", withQuery(std::move(options), {{"query", std::string(query)}})));
}

Result<json> getSalesPlans(ServiceClient& client, std::string_view loc, std::string_view periodType, int year,
                           int periodNumber, RequestOptions options) {
  http::Params query{{"period_type", std::string(periodType)},
                     {"year", std::to_string(year)},
                     {"period_number", std::to_string(periodNumber)}};
  if (!loc.empty()) query.emplace("loc", std::string(loc));
  return body(client.get("/sales_plans", withQuery(std::move(options), std::move(query))));
}

Result<json> saveSalesPlans(ServiceClient& client, const json& plan, RequestOptions options) {
  return body(client.post("/sales_plans_save", service::JsonBody{plan}, options));
}

}  // namespace qm::company
