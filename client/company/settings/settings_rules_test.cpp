#include "client/company/settings/settings_rules.hpp"

#include <gtest/gtest.h>

namespace qm::company {
namespace {

using nlohmann::json;

TEST(SettingsRules, AffectationAndRateGoTogether) {
  struct Case {
    const char* affectation;
    const char* rate;
    const char* wantAffectation;
    const char* wantRate;
  };
  const Case cases[] = {
      {"40", "18", "10", "18"},  // an affectation that is no company default: taxed when it has a rate
      {"40", "0", "20", "0"},    // ... else exonerated
      {"", "18%", "10", "18"},   {"abc", "x", "20", "0"},
      {"10", "10", "10", "10"},                             // the small restaurants' rate is kept
      {"10", "10%", "10", "10"}, {"10", "12", "10", "18"},  // any other taxed rate is the general one
      {"10", "0", "10", "18"},                              // choosing "10" over an exonerated 0 sets 18
      {"10", "", "10", "18"},    {"20", "18", "20", "0"},
      {"30", "10", "30", "0"},
  };
  for (const auto& c : cases) {
    auto pair = normalizeTaxPair(c.affectation, c.rate);
    EXPECT_EQ(pair.affectation, c.wantAffectation) << c.affectation << " " << c.rate;
    EXPECT_EQ(pair.rate, c.wantRate) << c.affectation << " " << c.rate;
  }
}

// What GET /settings answers for a branch with its own contact data and stored secrets.
json settingsAnswer() {
  return json::parse(R"({
    "system": {"cname": "Comercial Andina S.A.C.", "ncomercial": "Andina", "ruc": "20-123456786x",
               "email": "empresa@andina.pe", "phone": "014445566", "address": "Av. Central 100",
               "codigosunat": "0101", "modo_igv": "40", "taxid": "0", "modo": 1, "logo": "logo_1.png",
               "has_decolecta_token": true, "decolecta_token": ""},
    "location": {"ncomercial": "", "email": "sede@andina.pe", "phone": "", "address": "Jr. Lima 200",
                 "website": "andina.pe", "phone_secondary": "999", "business_description": "Abarrotes",
                 "city": "AREQUIPA", "region": "AREQUIPA", "country": "PERÚ", "ubigeo": "040101",
                 "cash_mode": 1, "cash_master": 101, "usuariosol": "MODDATOS", "clavesol": "",
                 "has_clavesol": true, "password": "secreta", "has_password": false,
                 "certificado": "20123456786-0000.pfx", "vencimiento": "2027-05-01"},
    "gre_config": {"client_id": "abc", "username": "20123456786MODDATOS", "has_client_secret": 1,
                   "has_password": false, "client_secret": "", "password": ""}
  })");
}

TEST(SettingsRules, ReadingTheSettingsAnswer) {
  auto f = formFromSettings(settingsAnswer());
  EXPECT_EQ(f.cname, "Comercial Andina S.A.C.");
  EXPECT_EQ(f.ncomercial, "Andina");     // the branch has none: the company's
  EXPECT_EQ(f.email, "sede@andina.pe");  // the branch's own
  EXPECT_EQ(f.phone, "014445566");
  EXPECT_EQ(f.address, "Jr. Lima 200");
  EXPECT_EQ(f.ruc, "20123456786");  // digits only
  EXPECT_EQ(f.modoIgv, "20");       // "40" without a rate
  EXPECT_EQ(f.taxid, "0");
  EXPECT_EQ(f.modo, "1");
  EXPECT_EQ(f.cashMode, "1");
  EXPECT_EQ(f.cashMaster, "101");
  EXPECT_EQ(f.ubigeo, "040101");
  EXPECT_EQ(f.greUsername, "20123456786MODDATOS");
  EXPECT_EQ(f.vencimiento, "2027-05-01");
  EXPECT_EQ(f.logo, "logo_1.png");
  // Secrets: flags only, never a value, even one the service sent.
  EXPECT_TRUE(f.hasClavesol);
  EXPECT_TRUE(f.hasPassword);
  EXPECT_TRUE(f.hasGreSecret);
  EXPECT_FALSE(f.hasGrePassword);
  EXPECT_TRUE(f.hasDecolectaToken);
  EXPECT_EQ(f.passwordPfx, "");
  EXPECT_EQ(f.clavesol, "");

  auto empty = formFromSettings(json::object());
  EXPECT_EQ(empty.modoIgv, "20");  // no stored rate
  EXPECT_EQ(empty.modo, "0");
  EXPECT_EQ(empty.cashMode, "0");
}

TEST(SettingsRules, OfflineFormHasNoCredentials) {
  auto f = formFromCompanyInfo(json::parse(R"({"id": 1, "cname": "Andina", "ruc": "20123456786", "modo_igv": "10",
      "taxid": "10", "modo": 1, "ubigeo": "040101", "usuariosol": "X", "clavesol": "Y", "logo": "a.png"})"));
  EXPECT_EQ(f.cname, "Andina");
  EXPECT_EQ(f.taxid, "10");
  EXPECT_EQ(f.modo, "1");
  EXPECT_EQ(f.logo, "a.png");
  EXPECT_EQ(f.usuariosol, "");
  EXPECT_EQ(f.clavesol, "");
  EXPECT_FALSE(f.hasClavesol);
}

// The form as the page posts it back: every field the model names.
Fields postedFrom(const json& model) {
  Fields posted;
  for (const auto& [key, value] : model.items()) {
    if (value.is_string()) posted.emplace(key, value.get<std::string>());
    if (value.is_boolean() && key.starts_with("has_") && value.get<bool>()) posted.emplace(key, "1");
  }
  return posted;
}

TEST(SettingsRules, APostedFormKeepsEverything) {
  auto stored = formFromSettings(settingsAnswer());
  stored.clavesol = "nueva";  // typed by the user
  auto back = formFromPosted(postedFrom(settingsModel(stored)));
  EXPECT_EQ(settingsBody(back, stored, "1"), json({{"loc", "1"}}));  // nothing differs
  EXPECT_EQ(back.hasClavesol, stored.hasClavesol);
  EXPECT_EQ(back.hasGrePassword, stored.hasGrePassword);
  EXPECT_EQ(back.vencimiento, stored.vencimiento);

  // An unticked check box is not sent; a disabled rate select neither; letters are dropped.
  Fields posted{{"modo_igv", "10"}, {"ruc", "20a12345678699"}, {"ubigeo", "04-0101x"}, {"modo", "2"}};
  auto f = formFromPosted(posted);
  EXPECT_EQ(f.cashMode, "0");
  EXPECT_EQ(f.taxid, "18");
  EXPECT_EQ(f.ruc, "20123456786");
  EXPECT_EQ(f.ubigeo, "040101");
  EXPECT_EQ(f.modo, "0");
}

TEST(SettingsRules, SavingSendsOnlyWhatTheUserChanged) {
  // What the page carries back: the stored settings, without the secrets.
  auto stored = formFromSettings(settingsAnswer());
  stored.clavesol = "tecleada";  // typed before a reload: never carried
  auto carried = loadedValues(stored);
  EXPECT_EQ(carried.find("tecleada"), std::string::npos);
  stored.clavesol.clear();

  struct Case {
    const char* what;
    Fields changes;  // over the stored form as posted
    json sent;       // besides `loc`
  };
  const Case cases[] = {
      {"nothing changed", {}, json::object()},
      {"one field", {{"phone", "01 4440000"}}, {{"phone", "01 4440000"}}},
      {"a field cleared", {{"website", ""}}, {{"website", ""}}},
      {"the affectation takes its rate along", {{"modo_igv", "10"}}, {{"modo_igv", "10"}, {"taxid", "18"}}},
      {"a rate the affectation does not take changes nothing", {{"taxid", "10"}}, json::object()},
      {"cash mode unticked", {{"cash_mode", ""}}, {{"cash_mode", "0"}}},
      {"a typed secret", {{"clavesol", "Nueva1"}}, {{"clavesol", "Nueva1"}}},
      {"a blank secret is kept", {{"gre_password", ""}}, json::object()},
  };
  for (const auto& c : cases) {
    auto posted = postedFrom(settingsModel(stored));
    posted.emplace("loaded", carried);
    for (const auto& [name, value] : c.changes) {
      posted.erase(name);
      if (!value.empty() || name != "cash_mode") posted.emplace(name, value);  // an unticked box is not sent
    }
    auto want = c.sent;
    want["loc"] = "7";
    EXPECT_EQ(settingsBody(formFromPosted(posted), loadedFromPosted(posted), "7"), want) << c.what;
  }
  EXPECT_EQ(loadedFromPosted({{"loaded", carried}}).cashMaster, "101");  // what the page read, read back

  // Without what the form was filled with, only what carries something is sent.
  Fields bare{{"phone", "999"}, {"cname", ""}};
  EXPECT_EQ(settingsBody(formFromPosted(bare), loadedFromPosted(bare), "7"), json({{"phone", "999"}, {"loc", "7"}}));
}

TEST(SettingsRules, ModelOptionsAndTexts) {
  SettingsForm f;
  f.businessDescription = "Cañas y más";
  auto m = settingsModel(f);
  EXPECT_EQ(m["descriptionCount"], "11/500");  // characters, not bytes
  EXPECT_EQ(m["rates"].size(), 2u);
  EXPECT_EQ(m["rates"][0]["label"], "18% (Estándar General)");
  EXPECT_TRUE(m["rates"][0]["selected"]);
  EXPECT_EQ(m["headerName"], "Mi Empresa");
  EXPECT_EQ(m["headerRuc"], "Sin RUC registrado");
  EXPECT_EQ(m["environmentTitle"], "MODO PRUEBAS (HOMOLOGACIÓN)");
  EXPECT_TRUE(m["certExpiry"].is_null());
  EXPECT_EQ(m["clavesol_placeholder"], "");

  f.modoIgv = "20";
  f.ruc = "20123456786";
  f.modo = "1";
  f.vencimiento = "2027-05-01";
  f.hasClavesol = true;
  m = settingsModel(f);
  ASSERT_EQ(m["rates"].size(), 1u);
  EXPECT_EQ(m["rates"][0]["label"], "0% (Exonerado)");
  EXPECT_FALSE(m["taxed"]);
  EXPECT_EQ(m["headerRuc"], "RUC: 20123456786");
  EXPECT_EQ(m["environmentTitle"], "PRODUCCIÓN SUNAT");
  EXPECT_EQ(m["certExpiry"], "Certificado expira: 2027-05-01");
  EXPECT_EQ(m["clavesol_placeholder"], kStoredSecret);
  f.modoIgv = "30";
  EXPECT_EQ(settingsModel(f)["rates"][0]["label"], "0% (Inafecto)");
}

TEST(SettingsRules, RucLookupFillsOnlyWhatItCarries) {
  SettingsForm typed;
  typed.cname = "Escrito";
  typed.email = "yo@correo.pe";
  typed.address = "Mi dirección";
  typed.city = "Mi ciudad";
  typed.region = "Mi región";
  typed.ubigeo = "150101";

  auto full = applyRucLookup(typed, json::parse(R"({"status": true, "razonSocial": "Andina S.A.C.",
      "direccion": "Av. Ejército 101", "departamento": "AREQUIPA", "provincia": "AREQUIPA", "distrito": "CAYMA",
      "ubigeo": "040103", "email": "ventas@andina.pe"})"),
                             "20123456786");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, "Andina S.A.C.");
  EXPECT_EQ(full->form.cname, "Andina S.A.C.");
  EXPECT_EQ(full->form.email, "ventas@andina.pe");
  EXPECT_NE(full->form.address.find("Av. Ejército 101"), std::string::npos);
  EXPECT_NE(full->form.address.find("CAYMA"), std::string::npos);
  EXPECT_EQ(full->form.city, "CAYMA");
  EXPECT_EQ(full->form.region, "AREQUIPA");
  EXPECT_EQ(full->form.country, "PERÚ");
  EXPECT_EQ(full->form.ubigeo, "040103");

  // Only a name (under its other key) and a department: the rest stays as typed.
  typed.country = "Perú";
  auto partial = applyRucLookup(typed, json::parse(R"({"nombre": "Otra", "departamento": "LIMA"})"), "20123456786");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->form.cname, "Otra");
  EXPECT_EQ(partial->form.email, "yo@correo.pe");
  EXPECT_EQ(partial->form.city, "LIMA");    // no district: the department
  EXPECT_EQ(partial->form.region, "LIMA");  // no province: the department
  EXPECT_EQ(partial->form.country, "Perú");
  EXPECT_EQ(partial->form.ubigeo, "150101");

  for (const char* answer : {R"({"status": false, "razonSocial": "X"})", R"({"status": "false"})",
                             R"({"status": true, "razonSocial": ""})", R"(null)"}) {
    auto none = applyRucLookup(typed, json::parse(answer), "20123456786");
    ASSERT_FALSE(none) << answer;
    EXPECT_EQ(none.error(), "No se encontraron datos para el RUC 20123456786");
  }
}

TEST(SettingsRules, UbigeoListsAndEmployees) {
  auto districts = readDistricts(json::parse(
      R"([{"idciu": 40101, "ciudad": "AREQUIPA", "ubigeo": "040101"}, {"id": "40103", "name": "CAYMA", "ubigeo": "040103"},
          {"ciudad": "sin id"}])"));
  ASSERT_EQ(districts.size(), 2u);
  EXPECT_EQ(districts[0].id, "40101");
  EXPECT_EQ(districts[1].name, "CAYMA");
  EXPECT_EQ(districts[1].code, "040103");
  auto departments =
      readDepartments(json::parse(R"([{"iddepa": 4, "departamento": "AREQUIPA"}, {"id": 7, "name": "CALLAO"}])"));
  ASSERT_EQ(departments.size(), 2u);
  EXPECT_EQ(departments[1].id, "7");
  EXPECT_EQ(departments[1].name, "CALLAO");
  EXPECT_TRUE(readProvinces(json::object()).empty());

  auto staff = json::parse(R"([{"id": 101, "name": "Ana", "loc": 1}, {"id": 102, "username": "luis", "loc": "1"},
                               {"id": 103, "name": "Otro", "loc": 2}, {"id": 104, "loc": 1}])");
  auto employees = branchEmployees(staff, "1");
  ASSERT_EQ(employees.size(), 3u);
  EXPECT_EQ(employees[0].name, "Ana");
  EXPECT_EQ(employees[1].name, "luis");
  EXPECT_EQ(employees[2].name, "Empleado #104");
}

}  // namespace
}  // namespace qm::company
