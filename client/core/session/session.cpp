/*
 * Turns the stored user record and company list into the SessionContext that screens read, and
 * answers permission checks against it. readSession parses the settings store's text values and
 * hands them to contextFrom, then adds the flags and counters kept beside them. contextFrom fills
 * defaults for anything missing or of the wrong type. hasPerm serves both the free function and
 * SessionContext::hasPerm. companyId and companyBranches each read the two field spellings a
 * company entry may use.
 */
#include "client/core/session/session.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::session {

using nlohmann::json;

namespace {

// Returns the fallback when the value is not an object, the key is missing, or the value is not
// non-empty text, so a number such as 5 under the key also yields the fallback.
std::string textOr(const json& obj, const char* key, std::string fallback) {
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return fallback;
}

// Loose equality of the service's ids: the number 12 matches the text "12".
bool looselyEqual(const json& a, const json& b) {
  // An empty text form never matches, so two ids that both lack a text form are not equal.
  auto ta = textOf(a);
  return !ta.empty() && ta == textOf(b);
}

}  // namespace

bool hasPerm(int roleid, const json& permissions, const json& key) {
  // Any role of 7 or more passes whatever the list holds; below that, a list that is not an array
  // grants nothing.
  if (roleid >= 7) return true;
  if (!permissions.is_array()) return false;
  for (const auto& entry : permissions) {
    if (!entry.is_object()) continue;
    // A number key is compared loosely with the entry's id. Any other key must equal the module
    // exactly, so the text "1" does not match a module stored as the number 1.
    bool match = key.is_number() ? looselyEqual(entry.value("id", json()), key)
                                 : (entry.contains("module") && entry["module"] == key);
    // The first matching entry decides, granted or not; later entries with the same key are never
    // read.
    if (match) {
      const auto& granted = entry.value("has_permission", json());
      // Only 1, "1" or true count as granted; 0, "0", null or a missing field deny.
      return granted == 1 || granted == "1" || granted == true;
    }
  }
  return false;
}

bool SessionContext::hasPerm(const json& key) const {
  return session::hasPerm(roleid, permissions, key);
}

SessionContext contextFrom(const json& user, const json& companies) {
  SessionContext c;
  // Companies are kept only when they form an array, and they are set before the user check, so a
  // signed-out context still carries them.
  if (companies.is_array()) c.companies = companies;
  if (!user.is_object()) return c;
  c.user = user;
  const json location = user.value("location", json());
  c.loc = location.is_object() ? textOf(location, "id") : "";
  c.idempresa = location.is_object() ? textOf(location, "idempresa") : "";
  // With no location object every text field keeps its default, e.g. currency "S/" and branch name
  // "Sede".
  c.moneda = textOr(location, "currency", "S/");
  c.empresa = textOr(location, "ncomercial", "Mi Empresa");
  c.sede = textOr(location, "name", "Sede");
  c.empleadoId = textOf(user, "employe_id");
  const json caja = user.value("estado_caja", json());
  // Only the text "1" under active sets cajaActiva; the number 1 compares unequal here and leaves
  // it false.
  c.cajaActiva = caja.is_object() && caja.value("active", json()) == "1";
  const json role = user.value("roleid", json());
  if (role.is_number()) c.roleid = role.get<int>();
  // Text roles go through atoi, so "5" gives 5 and text without leading digits gives 0; other
  // types leave the default 0.
  if (role.is_string()) c.roleid = std::atoi(role.get<std::string>().c_str());
  if (user.contains("permissions") && user["permissions"].is_array()) c.permissions = user["permissions"];
  return c;
}

SessionContext readSession(const Settings& settings, bool desktop, bool online) {
  // Parsing never throws. A missing key parses as "null", giving a signed-out context, and broken
  // text is discarded and handled the same way.
  auto user = json::parse(settings.get(kUser).value_or("null"), nullptr, false);
  auto companies = json::parse(settings.get(kCompanies).value_or("[]"), nullptr, false);
  SessionContext c =
      contextFrom(user.is_discarded() ? json() : user, companies.is_discarded() ? json::array() : companies);
  c.isDesktop = desktop;
  c.isOnline = online;
  if (auto alert = settings.get(kSunatAlert); alert && !alert->empty()) c.sunatAlert = *alert;
  // A missing version reads as "0", and atol also gives 0 for text that is not a number.
  c.configVersion = std::atol(settings.get(kConfigVersion).value_or("0").c_str());
  auto sync = json::parse(settings.get(kSyncInfo).value_or("{}"), nullptr, false);
  if (sync.is_object()) {
    c.syncInfo.products = sync.value("products", 0L);
    c.syncInfo.clients = sync.value("clients", 0L);
    // lastSync is taken only when it is text, so a stored null leaves it unset.
    if (sync.contains("lastSync") && sync["lastSync"].is_string())
      c.syncInfo.lastSync = sync["lastSync"].get<std::string>();
    c.syncInfo.syncing = sync.value("syncing", false);
  }
  return c;
}

std::string companyId(const json& company) {
  if (!company.is_object()) return {};
  auto id = textOf(company, "id");
  // The id key wins, and empresa_id is read only when id has no text; e.g. {"empresa_id": 9} gives
  // "9".
  return id.empty() ? textOf(company, "empresa_id") : id;
}

json companyBranches(const json& company) {
  if (!company.is_object()) return json::array();
  // locations is tried before branches, and a key that is present but not an array is skipped.
  for (const char* key : {"locations", "branches"})
    if (company.contains(key) && company[key].is_array()) return company[key];
  return json::array();
}

}  // namespace qm::session
