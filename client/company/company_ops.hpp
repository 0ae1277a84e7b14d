#pragma once
// The service operations of the company and branch settings. Each returns what its callers
// read (the answer's `data`, a list, or the whole answer when they read its members) or the
// service client's error.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/service/service_client.hpp"

namespace qm::company {

using service::RequestOptions;
using service::Result;
using service::ServiceClient;

// GET /system_config with `loc`: the whole answer (the tax defaults sit in `data`).
Result<nlohmann::json> getSystemConfig(ServiceClient& client, std::string_view loc, RequestOptions options = {});

// GET /settings with `loc`: `data` (`system`, `location`, `gre_config`).
Result<nlohmann::json> getSettings(ServiceClient& client, std::string_view loc, RequestOptions options = {});
// POST /settings, form-encoded: the whole settings form with `loc`. The answer.
Result<nlohmann::json> updateSettings(ServiceClient& client, const nlohmann::json& fields, RequestOptions options = {});

struct UploadFile {
  std::string name;
  std::string contentType;
  std::string bytes;
};
// POST /settings_upload, multipart: `file`, `type` ("logo" or "cert"), `password` (certificate
// only) and the branch `loc` it is for. The answer.
Result<nlohmann::json> uploadSettingsFile(ServiceClient& client, std::string_view type, UploadFile file,
                                          std::optional<std::string> password, std::string_view loc,
                                          RequestOptions options = {});
// GET /settings_credentials with `loc`, read as a file (a ZIP archive).
Result<service::ServiceResponse> downloadSettingsCredentials(ServiceClient& client, std::string_view loc,
                                                             RequestOptions options = {});

struct GreCredentials {
  std::string clientId;
  std::string clientSecret;  // "" keeps the stored one
  std::string username;
  std::string password;  // "" keeps the stored one
};
// POST /test_gre_api, form-encoded. The answer.
Result<nlohmann::json> testGreApi(ServiceClient& client, const GreCredentials& credentials, std::string_view loc,
                                  RequestOptions options = {});

// Series of a branch: GET, POST, PUT and DELETE /series_crud.
Result<nlohmann::json> getSeries(ServiceClient& client, std::string_view loc, RequestOptions options = {});
Result<nlohmann::json> createSeries(ServiceClient& client, std::string_view type, std::string_view serie,
                                    std::string_view loc, RequestOptions options = {});
Result<nlohmann::json> updateSeries(ServiceClient& client, std::string_view id, std::string_view type,
                                    std::string_view serie, std::string_view loc, RequestOptions options = {});
Result<nlohmann::json> setSeriesState(ServiceClient& client, std::string_view id, bool active,
                                      RequestOptions options = {});
Result<nlohmann::json> deleteSeries(ServiceClient& client, std::string_view id, RequestOptions options = {});

// Branches: GET /locations (`idempresa` left out when unknown), POST (new) or PUT (with `id`),
// DELETE with `id`.
Result<nlohmann::json> getLocations(ServiceClient& client, std::string_view companyId, RequestOptions options = {});
Result<nlohmann::json> saveLocation(ServiceClient& client, const nlohmann::json& branch, RequestOptions options = {});
Result<nlohmann::json> deleteLocation(ServiceClient& client, std::string_view id, RequestOptions options = {});

// GET /staffs: the employees (`id`, `name`, `username`, `loc`).
Result<nlohmann::json> getStaffs(ServiceClient& client, RequestOptions options = {});

// GET /buscarsunat with `numdoc`, `tpdoc` 6, `loc` and `bypass_local` 1: `data` when it is an
// object, else the answer.
Result<nlohmann::json> lookupRuc(ServiceClient& client, std::string_view ruc, std::string_view loc,
                                 RequestOptions options = {});

// Ubigeo lists and the detail of a district.
Result<nlohmann::json> getDepartamentos(ServiceClient& client, RequestOptions options = {});
Result<nlohmann::json> getProvincias(ServiceClient& client, std::string_view departmentId, RequestOptions options = {});
Result<nlohmann::json> getCiudades(ServiceClient& client, std::string_view provinceId, RequestOptions options = {});
Result<nlohmann::json> getUbigeoDetail(ServiceClient& client, std::string_view districtId, RequestOptions options = {});

// GET /sunat_search with `query`: the SUNAT product classes (`idclase`, `clase`, `familia`,
// `segmento`).
Result<nlohmann::json> searchSunatProducts(ServiceClient& client, std::string_view query, RequestOptions options = {});

// GET /sales_plans and POST /sales_plans_save (JSON). The answers, whose `status` the caller reads.
Result<nlohmann::json> getSalesPlans(ServiceClient& client, std::string_view loc, std::string_view periodType, int year,
                                     int periodNumber, RequestOptions options = {});
Result<nlohmann::json> saveSalesPlans(ServiceClient& client, const nlohmann::json& plan, RequestOptions options = {});

}  // namespace qm::company
