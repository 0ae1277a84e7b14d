#pragma once
// The session's operations: sign in and out, switch workspace, refresh what the
// service says about the user. Each keeps the client settings store in step.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/service/service_client.hpp"
#include "client/core/session/session.hpp"

namespace qm::session {

struct LoginFailure {
  std::string message;
  bool requireCaptcha = false;
};

// POST /login; on success the token and the record are stored and the companies known.
std::expected<nlohmann::json, LoginFailure> login(service::ServiceClient& client, Settings& settings,
                                                  std::string_view username, std::string_view password,
                                                  bool remember = false, std::string_view captchaToken = "");
// Local only: the token, the user and the companies are forgotten.
void logout(Settings& settings);
// POST /select_context; the new token and workspace become current.
std::expected<nlohmann::json, std::string> switchCompany(service::ServiceClient& client, Settings& settings,
                                                         std::string_view companyId, std::string_view branchId);
// switchCompany within the current company; nothing without one.
std::expected<nlohmann::json, std::string> changeLocation(service::ServiceClient& client, Settings& settings,
                                                          std::string_view branchId);
// The stored companies, or the service's when none are stored yet.
nlohmann::json knownCompanies(service::ServiceClient& client, Settings& settings, const SessionContext& session);
// GET /user_companies; the stored list is replaced. Empty on failure.
nlohmann::json refreshCompanies(service::ServiceClient& client, Settings& settings);
// GET /my_permissions; the stored record's permissions and name are replaced.
bool refreshPermissions(service::ServiceClient& client, Settings& settings);
// GET /pos_invoices/get_sunat_messages; the alert text is kept (or cleared).
bool refreshSunatAlert(service::ServiceClient& client, Settings& settings);
void refreshConfig(Settings& settings);
void setSyncInfo(Settings& settings, const SyncInfo& info);

// GET /packages: the captcha and Google settings of the sign-in pages (empty on failure).
nlohmann::json getPackages(service::ServiceClient& client);

// The stored record, or null.
nlohmann::json storedUser(const Settings& settings);
void storeUser(Settings& settings, const nlohmann::json& user);
void storeCompanies(Settings& settings, const nlohmann::json& companies);

}  // namespace qm::session
