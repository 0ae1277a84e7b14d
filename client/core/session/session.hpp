#pragma once
// The signed-in session and its workspace (company and branch), read from the client
// settings store of the profile, so a restart of the program resumes where it was.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/core/settings_store.hpp"

namespace qm::session {

// Keys of the client settings store.
inline constexpr const char* kToken = "qm_token";
inline constexpr const char* kUser = "qm_user";
inline constexpr const char* kCompanies = "qm_companies";
inline constexpr const char* kConfigVersion = "qm_config_version";
inline constexpr const char* kSunatAlert = "qm_sunat_alert";
inline constexpr const char* kSyncInfo = "qm_sync_info";
// Per-window store.
inline constexpr const char* kRegistrationDraft = "qm_registration_draft";

struct SyncInfo {
  long products = 0;
  long clients = 0;
  std::optional<std::string> lastSync;
  bool syncing = false;
};

// What every screen reads.
struct SessionContext {
  nlohmann::json user;  // null when signed out
  nlohmann::json companies = nlohmann::json::array();
  std::string loc;        // branch id as text
  std::string idempresa;  // company id as text
  std::string moneda = "S/";
  std::string empresa = "Mi Empresa";
  std::string sede = "Sede";
  std::string empleadoId;
  bool cajaActiva = false;
  int roleid = 0;
  nlohmann::json permissions = nlohmann::json::array();
  bool isOnline = true;
  bool isDesktop = false;
  SyncInfo syncInfo;
  std::optional<std::string> sunatAlert;
  long configVersion = 0;

  bool signedIn() const { return user.is_object(); }
  // A permission id (number) or a module key (text); role 7 passes everything.
  bool hasPerm(const nlohmann::json& key) const;
};

bool hasPerm(int roleid, const nlohmann::json& permissions, const nlohmann::json& key);

// The context from a stored user record and company list (a record that does not parse
// counts as signed out; companies that do not parse count as none).
SessionContext contextFrom(const nlohmann::json& user, const nlohmann::json& companies);
SessionContext readSession(const Settings& settings, bool desktop, bool online);

// Id of a company entry (`id` or `empresa_id`) as text.
std::string companyId(const nlohmann::json& company);
// The branches of a company entry (`locations` or `branches`).
nlohmann::json companyBranches(const nlohmann::json& company);

}  // namespace qm::session
