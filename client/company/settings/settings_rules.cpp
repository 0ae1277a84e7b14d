#include "client/company/settings/settings_rules.hpp"

#include <initializer_list>

#include "client/shared/address.hpp"
#include "client/shared/json_fields.hpp"
#include "client/shared/money.hpp"
#include "client/shared/text.hpp"

namespace qm::company {

using nlohmann::json;

namespace {

struct TextField {
  const char* name;
  std::string SettingsForm::*member;
};
// Under the service's names, in the order the form sends them.
constexpr TextField kSent[] = {
    {"cname", &SettingsForm::cname},
    {"ncomercial", &SettingsForm::ncomercial},
    {"ruc", &SettingsForm::ruc},
    {"email", &SettingsForm::email},
    {"website", &SettingsForm::website},
    {"phone", &SettingsForm::phone},
    {"phone_secondary", &SettingsForm::phoneSecondary},
    {"business_description", &SettingsForm::businessDescription},
    {"address", &SettingsForm::address},
    {"city", &SettingsForm::city},
    {"region", &SettingsForm::region},
    {"country", &SettingsForm::country},
    {"ubigeo", &SettingsForm::ubigeo},
    {"codigosunat", &SettingsForm::codigosunat},
    {"modo_igv", &SettingsForm::modoIgv},
    {"taxid", &SettingsForm::taxid},
    {"modo", &SettingsForm::modo},
    {"cash_mode", &SettingsForm::cashMode},
    {"cash_master", &SettingsForm::cashMaster},
    {"usuariosol", &SettingsForm::usuariosol},
    {"clavesol", &SettingsForm::clavesol},
    {"password_pfx", &SettingsForm::passwordPfx},
    {"gre_client_id", &SettingsForm::greClientId},
    {"gre_client_secret", &SettingsForm::greClientSecret},
    {"gre_username", &SettingsForm::greUsername},
    {"gre_password", &SettingsForm::grePassword},
    {"decolecta_token", &SettingsForm::decolectaToken},
};
// Shown only; the page carries them in hidden fields.
constexpr TextField kShown[] = {
    {"certificado", &SettingsForm::certificado},
    {"vencimiento", &SettingsForm::vencimiento},
    {"logo", &SettingsForm::logo},
};

struct Secret {
  const char* field;  // the masked field
  const char* flag;   // its "stored" flag, as the page carries it
  bool SettingsForm::*has;
};
constexpr Secret kSecrets[] = {
    {"clavesol", "has_clavesol", &SettingsForm::hasClavesol},
    {"password_pfx", "has_password", &SettingsForm::hasPassword},
    {"gre_client_secret", "has_gre_secret", &SettingsForm::hasGreSecret},
    {"gre_password", "has_gre_password", &SettingsForm::hasGrePassword},
    {"decolecta_token", "has_decolecta_token", &SettingsForm::hasDecolectaToken},
};

bool isSecret(std::string_view name) {
  for (const auto& s : kSecrets)
    if (name == s.field) return true;
  return false;
}

std::string field(const Fields& posted, const char* name) {
  auto it = posted.find(name);
  return it == posted.end() ? std::string() : it->second;
}

json options(std::initializer_list<std::pair<const char*, const char*>> items, std::string_view selected) {
  json out = json::array();
  for (const auto& [value, label] : items)
    out.push_back({{"value", value}, {"label", label}, {"selected", selected == value}});
  return out;
}

}  // namespace

TaxPair normalizeTaxPair(std::string_view affectation, std::string_view rate) {
  auto text = trimmed(rate);
  if (auto percent = text.find('%'); percent != std::string::npos) text.erase(percent, 1);
  auto percent = Decimal::parse(trimmed(text)).value_or(Decimal());
  TaxPair out;
  if (affectation == "10" || affectation == "20" || affectation == "30")
    out.affectation = std::string(affectation);
  else
    out.affectation = percent > Decimal() ? "10" : "20";
  if (out.affectation != "10")
    out.rate = "0";
  else
    out.rate = percent == Decimal::fromUnits(10) ? "10" : "18";
  return out;
}

SettingsForm formFromSettings(const json& data) {
  const json system = data.is_object() ? data.value("system", json::object()) : json::object();
  const json location = data.is_object() ? data.value("location", json::object()) : json::object();
  const json gre = data.is_object() ? data.value("gre_config", json::object()) : json::object();
  auto branchFirst = [&](const char* key) {
    auto own = textOf(location, key);
    return own.empty() ? textOf(system, key) : own;
  };
  SettingsForm f;
  f.cname = textOf(system, "cname");
  f.ncomercial = branchFirst("ncomercial");
  f.ruc = digitsOnly(textOf(system, "ruc"), 11);
  f.email = branchFirst("email");
  f.website = textOf(location, "website");
  f.phone = branchFirst("phone");
  f.phoneSecondary = textOf(location, "phone_secondary");
  f.businessDescription = textOf(location, "business_description");
  f.address = branchFirst("address");
  f.city = textOf(location, "city");
  f.region = textOf(location, "region");
  f.country = textOf(location, "country");
  f.ubigeo = textOf(location, "ubigeo");
  f.codigosunat = textOf(system, "codigosunat");
  auto tax = normalizeTaxPair(textOf(system, "modo_igv"), textOf(system, "taxid"));
  f.modoIgv = tax.affectation;
  f.taxid = tax.rate;
  f.modo = flagOf(system, "modo") ? "1" : "0";
  f.cashMode = flagOf(location, "cash_mode") ? "1" : "0";
  f.cashMaster = textOf(location, "cash_master");
  f.usuariosol = textOf(location, "usuariosol");
  f.greClientId = textOf(gre, "client_id");
  f.greUsername = textOf(gre, "username");
  // Secrets are never shown: a value the service sent anyway only marks the field as stored.
  f.hasClavesol = flagOf(location, "has_clavesol") || !textOf(location, "clavesol").empty();
  f.hasPassword = flagOf(location, "has_password") || !textOf(location, "password").empty();
  f.hasGreSecret = flagOf(gre, "has_client_secret") || !textOf(gre, "client_secret").empty();
  f.hasGrePassword = flagOf(gre, "has_password") || !textOf(gre, "password").empty();
  f.hasDecolectaToken = flagOf(system, "has_decolecta_token") || !textOf(system, "decolecta_token").empty();
  f.certificado = textOf(location, "certificado");
  f.vencimiento = textOf(location, "vencimiento");
  f.logo = branchFirst("logo");
  return f;
}

SettingsForm formFromCompanyInfo(const json& row) {
  SettingsForm f;
  for (const auto& [name, member] : kSent) f.*member = textOf(row, name);
  for (const auto& [name, member] : kShown) f.*member = textOf(row, name);
  f.ruc = digitsOnly(f.ruc, 11);
  auto tax = normalizeTaxPair(f.modoIgv, f.taxid);
  f.modoIgv = tax.affectation;
  f.taxid = tax.rate;
  f.modo = f.modo == "1" ? "1" : "0";
  f.cashMode = "0";
  f.cashMaster.clear();
  f.usuariosol = f.clavesol = f.passwordPfx = f.greClientId = f.greClientSecret = f.greUsername = f.grePassword =
      f.decolectaToken = "";
  return f;
}

SettingsForm formFromPosted(const Fields& posted) {
  SettingsForm f;
  for (const auto& [name, member] : kSent) f.*member = field(posted, name);
  for (const auto& [name, member] : kShown) f.*member = field(posted, name);
  for (const auto& s : kSecrets) f.*s.has = field(posted, s.flag) == "1";
  f.ruc = digitsOnly(f.ruc, 11);
  f.ubigeo = digitsOnly(f.ubigeo, 6);
  f.modo = f.modo == "1" ? "1" : "0";
  f.cashMode = f.cashMode == "1" ? "1" : "0";
  // A disabled rate select is not sent: the pair is read again from the affectation.
  auto tax = normalizeTaxPair(f.modoIgv, f.taxid);
  f.modoIgv = tax.affectation;
  f.taxid = tax.rate;
  return f;
}

std::string environmentTitle(std::string_view modo) {
  return modo == "1" ? "PRODUCCIÓN SUNAT" : "MODO PRUEBAS (HOMOLOGACIÓN)";
}

json settingsModel(const SettingsForm& f) {
  json m = json::object();
  for (const auto& [name, member] : kSent) m[name] = f.*member;
  for (const auto& [name, member] : kShown) m[name] = f.*member;
  for (const auto& s : kSecrets) {
    m[s.flag] = f.*s.has;
    m[std::string(s.field) + "_placeholder"] = f.*s.has ? kStoredSecret : "";
  }
  m["descriptionCount"] = std::to_string(charCount(f.businessDescription)) + "/" + std::to_string(kDescriptionMax);
  m["affectations"] = options({{"10", "10 - Gravado (Afecto al IGV)"},
                               {"20", "20 - Exonerado (Amazonía / Ley)"},
                               {"30", "30 - Inafecto (No gravado)"}},
                              f.modoIgv);
  bool taxed = f.modoIgv == "10";
  m["taxed"] = taxed;
  m["rates"] =
      taxed ? options({{"18", "18% (Estándar General)"}, {"10", "10% (Ley 31556 Mype Turismo/Restaurantes)"}}, f.taxid)
            : options({{"0", f.modoIgv == "30" ? "0% (Inafecto)" : "0% (Exonerado)"}}, "0");
  m["environments"] = options({{"0", "Pruebas / Homologación Beta"}, {"1", "Producción Oficial SUNAT / OSE"}}, f.modo);
  m["cashShared"] = f.cashMode == "1";
  m["production"] = f.modo == "1";
  m["environmentTitle"] = environmentTitle(f.modo);
  m["headerName"] = f.cname.empty() ? "Mi Empresa" : f.cname;
  m["headerRuc"] = f.ruc.empty() ? "Sin RUC registrado" : "RUC: " + f.ruc;
  m["certExpiry"] = f.vencimiento.empty() ? json(nullptr) : json("Certificado expira: " + f.vencimiento);
  m["certName"] = f.certificado.empty() ? json(nullptr) : json(f.certificado);
  return m;
}

std::string loadedValues(const SettingsForm& f) {
  json values = json::object();
  for (const auto& [name, member] : kSent)
    if (!isSecret(name)) values[name] = f.*member;
  return values.dump();
}

SettingsForm loadedFromPosted(const Fields& posted) {
  auto values = json::parse(field(posted, "loaded"), nullptr, false);
  Fields loaded;
  if (values.is_object())
    for (const auto& [name, value] : values.items())
      if (value.is_string() && !isSecret(name)) loaded.emplace(name, value.get<std::string>());
  // Read as a posted form is read, so that an unchanged field compares equal.
  return formFromPosted(loaded);
}

json settingsBody(const SettingsForm& f, const SettingsForm& loaded, std::string_view loc) {
  json body = json::object();
  for (const auto& [name, member] : kSent)
    if (f.*member != loaded.*member) body[name] = f.*member;
  body.erase("modo_igv");
  body.erase("taxid");
  auto tax = normalizeTaxPair(f.modoIgv, f.taxid);
  auto was = normalizeTaxPair(loaded.modoIgv, loaded.taxid);
  if (tax.affectation != was.affectation || tax.rate != was.rate) {
    body["modo_igv"] = tax.affectation;
    body["taxid"] = tax.rate;
  }
  body["loc"] = std::string(loc);
  return body;
}

std::expected<RucFill, std::string> applyRucLookup(SettingsForm f, const json& answer, std::string_view ruc) {
  auto name = firstText(answer, {"razonSocial", "nombre", "razon_social"});
  if (saysFalse(memberOf(answer, "status")) || name.empty())
    return std::unexpected("No se encontraron datos para el RUC " + std::string(ruc));
  f.cname = name;
  if (auto email = textOf(answer, "email"); !email.empty()) f.email = email;
  auto department = firstText(answer, {"departamento", "region"});
  auto province = textOf(answer, "provincia");
  auto district = firstText(answer, {"distrito", "city"});
  auto address = composeAddress(firstText(answer, {"direccion", "direccion_completa"}), department, province, district);
  if (!address.empty()) f.address = address;
  auto distrito = textOf(answer, "distrito");
  if (auto city = distrito.empty() ? textOf(answer, "departamento") : distrito; !city.empty()) f.city = city;
  if (auto region = province.empty() ? textOf(answer, "departamento") : province; !region.empty()) f.region = region;
  if (trimmed(f.country).empty()) f.country = "PERÚ";
  if (auto ubigeo = textOf(answer, "ubigeo"); !ubigeo.empty()) f.ubigeo = digitsOnly(ubigeo, 6);
  return RucFill{std::move(f), name};
}

namespace {
std::vector<Place> readPlaces(const json& list, std::initializer_list<std::string_view> ids,
                              std::initializer_list<std::string_view> names) {
  std::vector<Place> out;
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    Place p{firstText(item, ids), firstText(item, names), textOf(item, "ubigeo")};
    if (!p.id.empty()) out.push_back(std::move(p));
  }
  return out;
}
}  // namespace

std::vector<Place> readDepartments(const json& list) {
  return readPlaces(list, {"iddepa", "id"}, {"departamento", "name"});
}

std::vector<Place> readProvinces(const json& list) {
  return readPlaces(list, {"idprov", "id"}, {"provincia", "name"});
}

std::vector<Place> readDistricts(const json& list) {
  return readPlaces(list, {"idciu", "id"}, {"ciudad", "name"});
}

std::vector<Employee> branchEmployees(const json& staff, std::string_view loc) {
  std::vector<Employee> out;
  if (!staff.is_array()) return out;
  for (const auto& e : staff) {
    auto id = textOf(e, "id");
    if (id.empty() || textOf(e, "loc") != loc) continue;
    auto name = firstText(e, {"name", "username"});
    out.push_back({id, name.empty() ? "Empleado #" + id : name});
  }
  return out;
}

}  // namespace qm::company
