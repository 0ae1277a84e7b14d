#pragma once
// The company settings form: how it is read from the service's answer (or the local store's
// company_info row), how the IGV affectation and rate go together, what a RUC lookup fills in,
// and what is sent on save. Pure: no I/O.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::company {

// Shown in a masked field whose value the service keeps; sending "" keeps it.
inline constexpr const char* kStoredSecret = "•••••••• (guardada)";
inline constexpr std::size_t kDescriptionMax = 500;

// Only three affectations are company defaults, and each implies its rate.
struct TaxPair {
  std::string affectation;  // "10", "20" or "30"
  std::string rate;         // "18" or "10" when taxed, else "0"
};
// Any other stored affectation reads as "10" when the rate is above 0, else "20"; a taxed
// rate is "10" only when it was 10, else "18". Also what choosing an affectation does.
TaxPair normalizeTaxPair(std::string_view affectation, std::string_view rate);

struct SettingsForm {
  std::string cname, ncomercial, ruc, email, website, phone, phoneSecondary, businessDescription;
  std::string address, city, region, country, ubigeo;
  std::string codigosunat, modoIgv = "10", taxid = "18", modo = "0";
  std::string cashMode = "0", cashMaster;
  std::string usuariosol, clavesol, passwordPfx;
  std::string greClientId, greClientSecret, greUsername, grePassword;
  std::string decolectaToken;
  // Secrets the service keeps (never answered): a placeholder is shown and "" is sent.
  bool hasClavesol = false, hasPassword = false, hasGreSecret = false, hasGrePassword = false;
  bool hasDecolectaToken = false;
  // Shown, not edited.
  std::string certificado, vencimiento, logo;
};

using Fields = std::multimap<std::string, std::string>;

// From GET /settings's `data` (`system`, `location`, `gre_config`).
SettingsForm formFromSettings(const nlohmann::json& data);
// From the local store's company_info row (offline): no credentials at all.
SettingsForm formFromCompanyInfo(const nlohmann::json& row);
// From the posted form (the page keeps the stored-secret flags and the shown values in hidden
// fields, so a form sent back keeps everything the user typed).
SettingsForm formFromPosted(const Fields& posted);

// Every field under its service name, with the flags and view helpers the templates use.
nlohmann::json settingsModel(const SettingsForm& form);
// The values the form was filled with (no secret: the form never shows one). The page carries
// them back in `loaded`, so that a save sends only what the user changed.
std::string loadedValues(const SettingsForm& form);
// The form as it was filled, from the posted `loaded`; without it, an empty form (then only the
// fields that carry something count as changed).
SettingsForm loadedFromPosted(const Fields& posted);
// What POST /settings gets: each field that differs from `loaded` (the affectation and its rate
// together, normalised), a secret only when one was typed, and `loc`. The service keeps whatever
// it is not sent, so a copy that was never complete (the desktop's offline one) blanks nothing.
nlohmann::json settingsBody(const SettingsForm& form, const SettingsForm& loaded, std::string_view loc);

// "PRODUCCIÓN SUNAT" for environment "1", else "MODO PRUEBAS (HOMOLOGACIÓN)".
std::string environmentTitle(std::string_view modo);

// A RUC lookup over the form: only what the answer carries replaces what the form has.
struct RucFill {
  SettingsForm form;
  std::string name;  // for the notice
};
std::expected<RucFill, std::string> applyRucLookup(SettingsForm form, const nlohmann::json& answer,
                                                   std::string_view ruc);

// Ubigeo lists as the service names them (`iddepa` or `id`, `departamento` or `name`, ...).
struct Place {
  std::string id;
  std::string name;
  std::string code;  // the six-digit ubigeo of a district
};
std::vector<Place> readDepartments(const nlohmann::json& list);
std::vector<Place> readProvinces(const nlohmann::json& list);
std::vector<Place> readDistricts(const nlohmann::json& list);

// The employees of a branch for "Encargado de caja": `id` and the name to show.
struct Employee {
  std::string id;
  std::string name;
};
std::vector<Employee> branchEmployees(const nlohmann::json& staff, std::string_view loc);

}  // namespace qm::company
