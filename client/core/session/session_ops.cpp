/*
 * Sends the session's requests to the service and writes each result into the settings store, so
 * readSession sees the new state on its next read. login stores the token, the record and the
 * companies, and switchCompany merges the select_context answer into the stored record. Each
 * refresh function replaces one part of the record and leaves the store untouched when the answer
 * is unusable. storedUser and storeUser are the read and write path for every merge, so each
 * change reads the record, edits it and rewrites it whole.
 */
#include "client/core/session/session_ops.hpp"

#include "client/core/answers.hpp"
#include "client/core/log.hpp"

namespace qm::session {

using nlohmann::json;
using service::messageOr;
using service::RequestOptions;

namespace {

// Accepts the code as a number or as its decimal text: 200 and "200" both match, but "200 " does
// not.
bool codeIs(const json& body, int code) {
  if (!body.is_object() || !body.contains("code")) return false;
  const auto& c = body["code"];
  return (c.is_number() && c.get<int>() == code) || (c.is_string() && c.get<std::string>() == std::to_string(code));
}

bool nonEmptyArray(const json& body, const char* key) {
  return body.is_object() && body.contains(key) && body[key].is_array() && !body[key].empty();
}

}  // namespace

json storedUser(const Settings& settings) {
  auto user = json::parse(settings.get(kUser).value_or("null"), nullptr, false);
  return user.is_object() ? user : json();
}

void storeUser(Settings& settings, const json& user) {
  // Invalid UTF-8 is replaced during the dump instead of throwing, so any record can be written.
  settings.set(kUser, user.dump(-1, ' ', false, json::error_handler_t::replace));
}

void storeCompanies(Settings& settings, const json& companies) {
  settings.set(kCompanies, companies.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::expected<json, LoginFailure> login(service::ServiceClient& client, Settings& settings, std::string_view username,
                                        std::string_view password, bool remember, std::string_view captchaToken) {
  json body{{"username", username},
            {"password", password},
            {"remember_me", remember ? "on" : "off"},
            {"g-recaptcha-response", captchaToken}};
  // The sign-in page shows its own error box: no notice on top of it.
  auto answer = client.post("/login", service::JsonBody{body}, quiet());
  if (!answer) {
    const auto& e = answer.error();
    // The service's message is preferred, then the transport's, then a fixed text.
    LoginFailure f{messageOr(e.json, e.message.empty() ? "Credenciales inválidas" : e.message)};
    // A captcha is required only when require_captcha is exactly true; "true" or 1 do not count.
    f.requireCaptcha = e.json.is_object() && e.json.value("require_captcha", json(false)) == true;
    return std::unexpected(f);
  }
  const json& user = answer->json;
  if (!user.is_object())
    return std::unexpected(
        LoginFailure{"No se pudo conectar con el servidor. Verifica la URL de la API y tu conexión."});
  // A parsed answer without code 200 is a refusal, shown with the service's message when it has
  // one.
  if (!codeIs(user, 200)) {
    LoginFailure f{messageOr(user, "Error de autenticación")};
    f.requireCaptcha = user.value("require_captcha", json(false)) == true;
    return std::unexpected(f);
  }
  // The token is stored as given, so an answer without one stores an empty token.
  settings.set(kToken, user.value("token", ""));
  storeUser(settings, user);
  // Companies come inline when the answer carries a non-empty list; otherwise a second request
  // fetches them, and an empty inline list also triggers that request.
  if (nonEmptyArray(user, "companies")) {
    storeCompanies(settings, user["companies"]);
  } else {
    refreshCompanies(client, settings);
  }
  return user;
}

void logout(Settings& settings) {
  settings.remove(kToken);
  settings.remove(kUser);
  settings.remove(kCompanies);
}

std::expected<json, std::string> switchCompany(service::ServiceClient& client, Settings& settings,
                                               std::string_view companyId, std::string_view branchId) {
  service::FormBody form;
  form.fields = {{"empresa_id", companyId}, {"loc_id", branchId}};
  auto answer = client.post("/select_context", form);
  if (!answer)
    return std::unexpected(answer.error().message.empty() ? "Error al cambiar empresa" : answer.error().message);
  const json& a = answer->json;
  if (!codeIs(a, 200)) return std::unexpected(messageOr(a, "Error al cambiar empresa"));
  settings.set(kToken, a.value("token", ""));
  json user = storedUser(settings);
  // With no stored record the merge starts from an empty object, so the record holds only what the
  // answer brings.
  if (!user.is_object()) user = json::object();
  user["token"] = a.value("token", "");
  // The name comes from the answer if it has one; otherwise the stored name is kept, and failing
  // that the user name stands in, ending as empty text.
  if (a.contains("name") && a["name"].is_string()) {
    user["name"] = a["name"];
  } else if (!user.contains("name") || !user["name"].is_string()) {
    user["name"] = user.value("username", json(""));
  }
  if (a.contains("location") && a["location"].is_object()) user["location"] = a["location"];
  // estado_caja is always replaced: an answer without it stores null, which contextFrom reads as
  // cajaActiva false.
  user["estado_caja"] = a.contains("estado_caja") ? a["estado_caja"] : json();
  // roleid and permissions keep their stored values when the answer lacks them.
  if (a.contains("roleid") && !a["roleid"].is_null()) user["roleid"] = a["roleid"];
  if (a.contains("permissions") && a["permissions"].is_array()) user["permissions"] = a["permissions"];
  if (a.contains("companies") && a["companies"].is_array()) {
    user["companies"] = a["companies"];
    storeCompanies(settings, a["companies"]);
  }
  storeUser(settings, user);
  return a;
}

std::expected<json, std::string> changeLocation(service::ServiceClient& client, Settings& settings,
                                                std::string_view branchId) {
  auto ctx = contextFrom(storedUser(settings), json::array());
  // Without a current company no request is made, and the result is a null value that callers
  // receive as a success.
  if (ctx.idempresa.empty()) return json();
  return switchCompany(client, settings, ctx.idempresa, branchId);
}

json knownCompanies(service::ServiceClient& client, Settings& settings, const SessionContext& session) {
  return session.companies.empty() ? refreshCompanies(client, settings) : session.companies;
}

json refreshCompanies(service::ServiceClient& client, Settings& settings) {
  auto answer = client.get("/user_companies", quiet());
  if (!answer) {
    log::warn("Error cargando empresas: {}", answer.error().message);
    return json::array();
  }
  const json& a = answer->json;
  // The list may sit at companies or under data.companies; the top level wins when it is an array.
  json companies = a.is_object() && a.contains("companies") && a["companies"].is_array() ? a["companies"] : json();
  if (companies.is_null() && a.is_object() && a.contains("data") && a["data"].is_object() &&
      a["data"].contains("companies"))
    companies = a["data"]["companies"];
  // Anything that is not an array returns empty and leaves the stored list as it was.
  if (!companies.is_array()) return json::array();
  storeCompanies(settings, companies);
  return companies;
}

bool refreshPermissions(service::ServiceClient& client, Settings& settings) {
  auto answer = client.get("/my_permissions", quiet());
  if (!answer) {
    log::warn("Error refreshing permissions: {}", answer.error().message);
    return false;
  }
  const json& a = answer->json;
  if (!a.is_object() || !a.contains("permissions") || !a["permissions"].is_array()) return false;
  json user = storedUser(settings);
  if (!user.is_object()) return false;  // signed out meanwhile
  user["permissions"] = a["permissions"];
  // An empty name in the answer does not overwrite the stored one.
  if (a.contains("name") && a["name"].is_string() && !a["name"].get<std::string>().empty()) {
    user["name"] = a["name"];
  } else if (!user.contains("name") || !user["name"].is_string()) {
    user["name"] = user.value("username", json(""));
  }
  storeUser(settings, user);
  return true;
}

bool refreshSunatAlert(service::ServiceClient& client, Settings& settings) {
  auto answer = client.get("/pos_invoices/get_sunat_messages", quiet());
  if (!answer) {
    log::warn("Error checking SUNAT alerts: {}", answer.error().message);
    return false;
  }
  const json& a = answer->json;
  const json alert = a.is_object() ? a.value("alert", json()) : json();
  // A missing, non-text or empty alert clears the stored one, and the call still counts as a
  // success.
  if (alert.is_string() && !alert.get<std::string>().empty()) {
    settings.set(kSunatAlert, alert.get<std::string>());
  } else {
    settings.remove(kSunatAlert);
  }
  return true;
}

void refreshConfig(Settings& settings) {
  // Increments the stored counter, e.g. "4" becomes "5" and a missing value becomes "1".
  long v = std::atol(settings.get(kConfigVersion).value_or("0").c_str());
  settings.set(kConfigVersion, std::to_string(v + 1));
}

void setSyncInfo(Settings& settings, const SyncInfo& info) {
  json j{{"products", info.products}, {"clients", info.clients}, {"syncing", info.syncing}};
  // An absent lastSync is written as null, which readSession reads back as unset.
  j["lastSync"] = info.lastSync ? json(*info.lastSync) : json();
  settings.set(kSyncInfo, j.dump());
}

json getPackages(service::ServiceClient& client) {
  auto answer = client.get("/packages", quiet());
  if (!answer || !answer->json.is_object()) return json::object();
  const json& a = answer->json;
  // settings at the top level wins over data.settings.
  if (a.contains("settings") && a["settings"].is_object()) return a["settings"];
  if (a.contains("data") && a["data"].is_object() && a["data"].contains("settings")) return a["data"]["settings"];
  return json::object();
}

}  // namespace qm::session
