// The company and branches screens through the engine, against the sandbox service.
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <regex>

#include "client/company/company_routes.hpp"
#include "client/company/tax_defaults.hpp"
#include "client/core/screen_test.hpp"
#include "client/core/session/session.hpp"
#include "client/shared/base64.hpp"

namespace qm::company {

namespace {

using nlohmann::json;
using testing::Fields;

// A 1×1 transparent PNG.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

struct Screens : testing::ScreenTest {
  void registerScreens(Engine& e) override { registerCompanyScreens(e); }

  // The settings form as the page would post it, with some fields changed.
  Fields settingsForm(const Fields& changes) { return settingsForm(get("/empresa", false), changes); }
  Fields settingsForm(const http::Response& page, const Fields& changes) {
    Fields out;
    std::regex field(R"re(<(?:input|textarea)[^>]*name="([a-z][a-z_]*)"(?:[^>]*?value="([^"]*)")?[^>]*>)re");
    for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), field); it != std::sregex_iterator();
         ++it) {
      std::string name = (*it)[1];
      if (name == "serie" || name == "tab" || name == "filtro") continue;
      if (name == "cash_mode" && it->str().find(" checked") == std::string::npos) continue;  // unticked: not sent
      out.emplace_back(name, unescape((*it)[2]));
    }
    for (const char* select : {"modo_igv", "taxid", "modo", "cash_master", "ubigeo_depa", "ubigeo_prov", "ubigeo_dist"})
      out.emplace_back(select, selected(page.body, select));
    for (const auto& [k, v] : changes) {
      std::erase_if(out, [&](const auto& f) { return f.first == k; });
      out.emplace_back(k, v);
    }
    return out;
  }
  static std::string selected(const std::string& html, const std::string& name) {
    auto at = html.find("name=\"" + name + "\"");
    if (at == std::string::npos) return "";
    auto end = html.find("</select>", at);
    std::smatch m;
    std::string part = html.substr(at, end - at);
    if (std::regex_search(part, m, std::regex(R"re(<option value="([^"]*)" selected>)re"))) return m[1];
    return "";
  }
  // What a screen reading the tax defaults gets right now.
  TaxDefaults defaultsNow() {
    auto req = request("GET", "/ventas", false);
    Ctx ctx(req, *engine, "p", csrf());
    return taxDefaults(ctx);
  }
  // What the service holds for the main branch, as text.
  json held() {
    auto db = sandboxDb();
    SQLite::Statement q(db,
                        "SELECT c.razon_social, c.ncomercial, c.ruc, l.email, l.phone, l.website, l.address, l.city,"
                        " l.ubigeo, l.cash_mode, l.cash_master, k.usuariosol, k.clavesol, k.gre_client_id,"
                        " k.gre_username, t.codigosunat, t.modo_igv, t.taxid, t.modo"
                        " FROM companies c JOIN locations l ON l.idempresa = c.id AND l.id = 1"
                        " LEFT JOIN location_credentials k ON k.loc_id = 1"
                        " LEFT JOIN company_tax_defaults t ON t.idempresa = c.id WHERE c.id = 1");
    json row = json::object();
    if (q.executeStep())
      for (int i = 0; i < q.getColumnCount(); ++i) row[q.getColumnName(i)] = q.getColumn(i).getString();
    return row;
  }
  // What the desktop's copy lacks: the trade name, the SOL and GRE users, the shared cash.
  void holdWhatTheCopyLacks() {
    auto db = sandboxDb();
    db.exec("UPDATE companies SET ncomercial = 'Minimarket Don Lucho' WHERE id = 1");
    db.exec("UPDATE locations SET cash_mode = 1, cash_master = 103 WHERE id = 1");
    db.exec("INSERT OR IGNORE INTO location_credentials(loc_id) VALUES (1)");
    db.exec(
        "UPDATE location_credentials SET usuariosol = 'MODDATOS', clavesol = 'moddatos', gre_client_id = 'gre-1',"
        " gre_username = '20999123458MODDATOS' WHERE loc_id = 1");
  }
  json chipNow() {
    auto req = request("GET", "/ventas", false);
    Ctx ctx(req, *engine, "p", csrf());
    return environmentChip(ctx);
  }
};

}  // namespace

TEST_F(Screens, CompanyScreenShowsTheBranchSettings) {
  signIn("dueno");
  auto page = get("/empresa", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "Comercial Don Lucho S.A.C."));
  EXPECT_TRUE(has(page, "MODO PRUEBAS (HOMOLOGACIÓN)"));
  EXPECT_TRUE(has(page, "RUC: 20999123458"));
  EXPECT_TRUE(has(page, "principal@donlucho.test"));    // the branch's own e-mail
  EXPECT_EQ(selected(page.body, "ubigeo_depa"), "15");  // the stored ubigeo fills the selectors
  EXPECT_EQ(selected(page.body, "ubigeo_prov"), "1501");
  EXPECT_EQ(selected(page.body, "ubigeo_dist"), "150101");
  EXPECT_TRUE(has(page, "LIMA (150101)"));
  EXPECT_EQ(selected(page.body, "modo_igv"), "10");
  EXPECT_EQ(selected(page.body, "taxid"), "18");
  EXPECT_TRUE(has(page, "Sede Norte (0001)"));  // the branch selector
  EXPECT_TRUE(has(page, ">F001<"));             // the branch's series
  EXPECT_TRUE(has(page, "Plan de Ventas / Metas"));
  EXPECT_TRUE(has(page, "Descargar .ZIP"));  // the owner only
  EXPECT_FALSE(has(page, "N002"));           // another branch's series

  auto north = get("/empresa?loc=2");
  EXPECT_TRUE(has(north, "N002"));
  EXPECT_TRUE(has(north, "Av. Carlos Izaguirre 845"));
}

TEST_F(Screens, WhoSeesWhat) {
  signIn("admin");
  auto page = get("/empresa", false);
  EXPECT_TRUE(has(page, "Plan de Ventas / Metas"));
  EXPECT_FALSE(has(page, "Descargar .ZIP"));
  auto refused = get("/empresa/credenciales?loc=1", false);
  EXPECT_EQ(refused.status / 100, 3);  // back to the screen with the notice

  signIn("cajero");  // no configuration module
  EXPECT_EQ(get("/empresa", false).header("Location").value_or(""), "/");
  EXPECT_EQ(get("/sucursales", false).header("Location").value_or(""), "/");
  EXPECT_EQ(get("/sucursales/lista").header("HX-Redirect").value_or(""), "/");
}

TEST_F(Screens, SavingNormalisesTaxAndRereadsTheDefaults) {
  signIn("dueno");
  EXPECT_EQ(igvLabel(defaultsNow()), "Precio incluye IGV (18%)");
  EXPECT_EQ(chipNow()["title"], "Entorno SUNAT: Beta");
  auto version = session::readSession(Settings(*store, "p"), false, true).configVersion;

  // The rate select is disabled for an exonerated affectation: it is not sent.
  auto form = settingsForm({{"modo_igv", "20"}, {"website", "donlucho.pe"}});
  std::erase_if(form, [](const auto& f) { return f.first == "taxid"; });
  auto saved = post("/empresa/guardar", form);
  EXPECT_NE(notices(saved).find("Configuración de la empresa guardada con éxito"), std::string::npos);
  EXPECT_EQ(selected(saved.body, "modo_igv"), "20");
  EXPECT_TRUE(has(saved, "0% (Exonerado)"));
  EXPECT_TRUE(has(saved, "donlucho.pe"));
  EXPECT_EQ(session::readSession(Settings(*store, "p"), false, true).configVersion, version + 1);

  auto defaults = defaultsNow();  // read again: the version moved
  EXPECT_EQ(defaults.affectation, "20");
  EXPECT_EQ(affectationLabel(defaults.affectation), "Exonerada");
  EXPECT_EQ(defaults.rateText(), "0");
}

TEST_F(Screens, ARefusedSaveKeepsWhatWasTyped) {
  signIn("dueno");
  auto refused = post("/empresa/guardar", settingsForm({{"email", "no-es-correo"}, {"phone", "999 111 222"}}));
  EXPECT_NE(notices(refused).find("Ingresa un correo electrónico válido"), std::string::npos);
  EXPECT_TRUE(has(refused, "value=\"no-es-correo\""));
  EXPECT_TRUE(has(refused, "value=\"999 111 222\""));
  EXPECT_TRUE(has(refused, "id=\"company-form\""));
}

TEST_F(Screens, ASaveSendsOnlyWhatTheUserChanged) {
  signIn("dueno");
  holdWhatTheCopyLacks();
  auto form = settingsForm({{"phone", "01 4440000"}});
  // Meanwhile someone else changes the trade name and the SOL user: this save leaves them be.
  auto db = sandboxDb();
  db.exec("UPDATE companies SET ncomercial = 'Otro Nombre' WHERE id = 1");
  db.exec("UPDATE location_credentials SET usuariosol = 'OTROUSER' WHERE loc_id = 1");
  auto before = held();

  auto saved = post("/empresa/guardar", form);
  ASSERT_TRUE(noticed(saved, "guardada con éxito")) << notices(saved);
  auto want = before;
  want["phone"] = "01 4440000";
  EXPECT_EQ(held(), want);
}

TEST_F(Screens, SecretsAreKeptButNeverShown) {
  signIn("dueno");
  auto saved = post("/empresa/guardar", settingsForm({{"usuariosol", "MODDATOS"}, {"clavesol", "clave-secreta"}}));
  ASSERT_NE(notices(saved).find("guardada con éxito"), std::string::npos) << notices(saved);
  EXPECT_FALSE(has(saved, "clave-secreta"));
  EXPECT_TRUE(has(saved, "•••••••• (guardada)"));

  // Saved again with the field blank: still stored, and the archive carries it.
  post("/empresa/guardar", settingsForm({}));
  auto zip = get("/empresa/credenciales?loc=1&ruc=20999123458", false);
  ASSERT_EQ(zip.status, 200);
  EXPECT_EQ(zip.header("Content-Type").value_or(""), "application/zip");
  EXPECT_EQ(zip.header("Content-Disposition").value_or(""), "attachment; filename=\"credenciales_20999123458.zip\"");
  EXPECT_NE(zip.body.find("clave-secreta"), std::string::npos);  // stored uncompressed
}

TEST_F(Screens, RucLookupFillsIdentityAndAddress) {
  signIn("dueno");
  auto filled = post("/empresa/ruc", settingsForm({{"ruc", "20999007075"}, {"email", "mio@correo.pe"}}));
  EXPECT_NE(notices(filled).find("Formulario autocompletado: MIRANDA & ASOCIADOS"), std::string::npos);
  EXPECT_TRUE(has(filled, "MIRANDA &amp; ASOCIADOS CONTADORES"));
  EXPECT_TRUE(has(filled, "value=\"mio@correo.pe\""));  // the answer has no e-mail
  EXPECT_TRUE(has(filled, "hx-swap-oob=\"true\""));     // the address block too
  EXPECT_TRUE(has(filled, "value=\"150122\""));
  EXPECT_EQ(selected(filled.body, "ubigeo_dist"), "150122");

  auto unknown = post("/empresa/ruc", settingsForm({{"ruc", "20123456786"}}));
  EXPECT_NE(notices(unknown).find("No se encontraron datos para el RUC 20123456786"), std::string::npos);
  EXPECT_EQ(unknown.header("HX-Reswap").value_or(""), "none");
}

TEST_F(Screens, UbigeoCascade) {
  signIn("dueno");
  auto department = post("/empresa/ubigeo", settingsForm({{"cambio", "depa"}, {"ubigeo_depa", "4"}}));
  EXPECT_EQ(selected(department.body, "ubigeo_depa"), "4");
  EXPECT_TRUE(has(department, ">AREQUIPA<"));  // its provinces
  EXPECT_TRUE(
      std::regex_search(department.body, std::regex(R"re(name="ubigeo_dist"[^>]* disabled>)re")));  // no province yet

  auto district = post(
      "/empresa/ubigeo",
      settingsForm({{"cambio", "dist"}, {"ubigeo_depa", "15"}, {"ubigeo_prov", "1501"}, {"ubigeo_dist", "150117"}}));
  EXPECT_TRUE(has(district, "value=\"150117\""));
  EXPECT_TRUE(has(district, "value=\"LOS OLIVOS\""));

  auto typed = post("/empresa/ubigeo", settingsForm({{"cambio", "codigo"}, {"ubigeo", "040103"}}));
  EXPECT_EQ(selected(typed.body, "ubigeo_depa"), "4");
  EXPECT_EQ(selected(typed.body, "ubigeo_dist"), "40103");
}

TEST_F(Screens, AffectationSetsItsRate) {
  signIn("dueno");
  auto taxed = post("/empresa/igv", {{"modo_igv", "10"}, {"loc", "1"}});  // back from exonerated: no rate sent
  EXPECT_EQ(selected(taxed.body, "taxid"), "18");
  EXPECT_TRUE(has(taxed, "10% (Ley 31556 Mype Turismo/Restaurantes)"));
  auto kept = post("/empresa/igv", {{"modo_igv", "10"}, {"taxid", "10"}});
  EXPECT_EQ(selected(kept.body, "taxid"), "10");
  auto unaffected = post("/empresa/igv", {{"modo_igv", "30"}, {"taxid", "18"}});
  EXPECT_TRUE(has(unaffected, "<option value=\"0\" selected>0% (Inafecto)</option>"));
  EXPECT_TRUE(has(unaffected, "name=\"taxid\" class=\"input\" disabled"));
}

TEST_F(Screens, SunatProductCodeSearch) {
  signIn("dueno");
  EXPECT_FALSE(has(get("/empresa/sunat-buscar?codigosunat=a"), "company-sunat-hit"));
  auto found = get("/empresa/sunat-buscar?codigosunat=bebidas");
  EXPECT_TRUE(has(found, "company-sunat-hit"));
  EXPECT_TRUE(has(get("/empresa/sunat-buscar?codigosunat=zzzz"), "No se encontraron códigos SUNAT."));
  auto picked = get("/empresa/sunat-elegir?codigo=50202301");
  EXPECT_TRUE(has(picked, "value=\"50202301\""));
}

TEST_F(Screens, SeriesAddEditToggleDelete) {
  signIn("dueno");
  auto created = post("/empresa/series/guardar", {{"loc", "1"}, {"idtipocomprobante", "F"}, {"serie", "f0033"}});
  EXPECT_NE(notices(created).find("Serie creada con éxito"), std::string::npos) << notices(created);
  EXPECT_EQ(created.header("HX-Retarget").value_or(""), "#series-1");
  EXPECT_NE(created.header("HX-Trigger").value_or("").find("qm:close-dialog"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(created.body, m, std::regex(R"re(id="series-row-(\d+)">\s*<td class="mono"><strong>F003<)re")));
  std::string id = m[1];

  // An edit asks first, in the dialog.
  auto asked =
      post("/empresa/series/guardar", {{"loc", "1"}, {"id", id}, {"idtipocomprobante", "F"}, {"serie", "F009"}});
  EXPECT_TRUE(has(asked, "¿Confirmas actualizar la serie F009?"));
  EXPECT_TRUE(notices(asked).empty());
  auto back = post(
      "/empresa/series/guardar",
      {{"loc", "1"}, {"id", id}, {"idtipocomprobante", "F"}, {"serie", "F009"}, {"confirmado", "1"}, {"volver", "1"}});
  EXPECT_TRUE(has(back, "Actualizar Serie"));  // "Cancelar" returns to the form, nothing saved
  auto updated = post("/empresa/series/guardar",
                      {{"loc", "1"}, {"id", id}, {"idtipocomprobante", "F"}, {"serie", "F009"}, {"confirmado", "1"}});
  EXPECT_NE(notices(updated).find("Serie actualizada con éxito"), std::string::npos);
  EXPECT_TRUE(has(updated, ">F009<"));

  auto off = post("/empresa/series/estado", {{"loc", "1"}, {"id", id}, {"activar", "0"}});
  EXPECT_NE(notices(off).find("Serie desactivada"), std::string::npos);
  EXPECT_TRUE(has(off, "Inactiva"));
  EXPECT_TRUE(has(off, "¿Confirmas activar la serie F009?"));

  auto refused = post("/empresa/series/guardar", {{"loc", "1"}, {"idtipocomprobante", "B"}, {"serie", "F001"}});
  EXPECT_NE(notices(refused).find("Una serie de boleta empieza con B"), std::string::npos);
  EXPECT_FALSE(refused.header("HX-Retarget"));  // the dialog stays with the form

  auto removed = post("/empresa/series/eliminar", {{"loc", "1"}, {"id", id}});
  EXPECT_NE(notices(removed).find("Serie eliminada"), std::string::npos);
  EXPECT_FALSE(has(removed, ">F009<"));
}

TEST_F(Screens, LogoAndCertificateUploads) {
  signIn("dueno");
  auto form = settingsForm(
      {{"upload_type", "logo"}, {"file_name", "logo.png"}, {"file_type", "image/png"}, {"file_data", kPng}});
  auto uploaded = post("/empresa/archivo", form);
  EXPECT_NE(notices(uploaded).find("Logo actualizado"), std::string::npos) << notices(uploaded);
  EXPECT_EQ(uploaded.header("HX-Retarget").value_or(""), "#company-form");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(uploaded.body, m, std::regex(R"re(src="(/empresa/logo\?name=[^"]+)")re")));
  auto logo = get(unescape(m[1]), false);
  EXPECT_EQ(logo.status, 200);
  EXPECT_EQ(logo.header("Content-Type").value_or(""), "image/png");
  EXPECT_EQ(logo.body, base64Decode(kPng).value());
  EXPECT_EQ(get("/empresa/logo?name=../sandbox.db", false).status, 404);

  auto wrong =
      post("/empresa/archivo",
           settingsForm(
               {{"upload_type", "cert"}, {"file_name", "cert.txt"}, {"file_type", "text/plain"}, {"file_data", kPng}}));
  EXPECT_NE(notices(wrong).find("Selecciona un archivo .pfx o .p12"), std::string::npos);
  auto broken = post("/empresa/archivo", settingsForm({{"upload_type", "cert"},
                                                       {"file_name", "cert.pfx"},
                                                       {"file_type", "application/x-pkcs12"},
                                                       {"file_data", kPng}}));
  EXPECT_EQ(broken.header("HX-Reswap").value_or(""), "none");  // the service refuses what is no certificate
  EXPECT_NE(notices(broken).find("\"kind\":\"error\""), std::string::npos);
}

TEST_F(Screens, DispatchGuideApiTest) {
  signIn("dueno");
  auto incomplete = post("/empresa/probar-gre", settingsForm({{"gre_client_id", "x"}}));
  EXPECT_NE(notices(incomplete).find("Completa Client ID, Secret, Usuario SOL y Clave SOL para probar"),
            std::string::npos);
  auto tested = post("/empresa/probar-gre", settingsForm({{"gre_client_id", "0f3c2a9e-1b7d-4c55-9a10-3e5b6d7f8a90"},
                                                          {"gre_client_secret", "s"},
                                                          {"gre_username", "20999123458MODDATOS"},
                                                          {"gre_password", "p"}}));
  EXPECT_NE(notices(tested).find("Conexión GRE SUNAT exitosa"), std::string::npos) << notices(tested);
}

TEST_F(Screens, CredentialsArchiveWithoutCredentials) {
  signIn("dueno");
  auto none = get("/empresa/credenciales?loc=2", false);
  EXPECT_EQ(none.status / 100, 3);
  auto back = get("/empresa?loc=2", false);
  EXPECT_TRUE(has(back, "No hay credenciales guardadas para esta sede"));
}

TEST_F(Screens, SalesPlanEditor) {
  signIn("dueno");
  auto page = get("/empresa?tab=plan", false);
  EXPECT_TRUE(has(page, "Plan de Ventas / Metas por Período"));
  EXPECT_TRUE(has(page, "Abarrotes"));
  EXPECT_TRUE(has(page, "Basada en Meta Global de Sede"));

  Fields plan{{"loc", "1"},           {"period_type", "mensual"}, {"year", "2026"},
              {"period_number", "3"}, {"global_plan", "5000"},    {"global_notes", " meta "}};
  for (const char* id : {"1", "2"}) {
    plan.emplace_back("family_id", id);
    plan.emplace_back("family_title", id == std::string("1") ? "General" : "Abarrotes");
    plan.emplace_back("family_rubro", "");
    plan.emplace_back("family_products", "0");
    plan.emplace_back("family_prev", "0.00");
    plan.emplace_back("family_amount", id == std::string("2") ? "100" : "");
    plan.emplace_back("family_notes", "");
  }
  auto summary = post("/empresa/plan/resumen", plan);
  EXPECT_TRUE(has(summary, "S/ 100.00"));
  EXPECT_TRUE(has(summary, "1 de 2 familias con meta"));
  EXPECT_TRUE(has(summary, "Basada en suma de familias"));

  auto saved = post("/empresa/plan/guardar", plan);
  EXPECT_NE(notices(saved).find("Plan de ventas guardado correctamente"), std::string::npos) << notices(saved);
  auto again = get("/empresa/plan?loc=1&period_type=mensual&year=2026&period_number=3");
  EXPECT_TRUE(has(again, "value=\"5000.00\""));
  EXPECT_TRUE(has(again, "value=\"100.00\""));
  EXPECT_TRUE(has(again, "<option value=\"3\" selected>Marzo</option>"));

  // A new period type starts at the period holding this month.
  auto quarter = get("/empresa/plan?loc=1&period_type=trimestral&year=2026&period_number=12&cambio=tipo");
  EXPECT_TRUE(has(quarter, "Q1 (Ene - Mar)"));
  EXPECT_FALSE(has(quarter, "Marzo"));
}

TEST_F(Screens, BranchesListCreateEditDelete) {
  signIn("dueno");
  auto page = get("/sucursales", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "2 sucursales registradas"));
  EXPECT_TRUE(has(page, "SUNAT 0000"));
  EXPECT_TRUE(has(page, "disabled title=\"No se puede eliminar la sede principal\""));
  EXPECT_TRUE(has(page, "¿Eliminar la sucursal &quot;Sede Norte&quot;? Esta acción no se puede deshacer."));

  auto dialog = get("/sucursales/nueva");
  EXPECT_TRUE(has(dialog, "Completa los datos de la nueva sucursal"));
  EXPECT_TRUE(has(dialog, "value=\"0001\""));
  EXPECT_TRUE(has(dialog, "value=\"Comercial Don Lucho S.A.C.\" readonly"));

  Fields branch{{"id", ""},           {"cname", ""},   {"ruc", ""},        {"ncomercial", "Sede Sur"},
                {"codlocal", "0000"}, {"taxid", "18"}, {"country", "Peru"}};
  auto refused = post("/sucursales/guardar", branch);
  EXPECT_TRUE(has(refused, "id=\"branch-error\">El código SUNAT 0000 es de la sede principal<"));
  EXPECT_TRUE(has(refused, "value=\"Sede Sur\""));

  branch[4].second = "0007";
  auto created = post("/sucursales/guardar", branch);
  EXPECT_NE(notices(created).find("Sucursal creada"), std::string::npos) << created.body;
  EXPECT_EQ(created.header("HX-Retarget").value_or(""), "#branches-list");
  EXPECT_TRUE(has(created, "3 sucursales registradas"));
  EXPECT_TRUE(has(created, "RUC 20999123458"));  // registered under the head office
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      created.body, m,
      std::regex(
          R"re(id="branch-(\d+)">\s*<div class="branch-card-head">\s*<div class="branch-card-names">\s*<h2 class="card-title">Sede Sur<)re")));
  std::string id = m[1];

  auto edit = get("/sucursales/editar?id=" + id);
  EXPECT_TRUE(has(edit, "Modificando: Sede Sur"));
  auto updated = post("/sucursales/guardar", {{"id", id},
                                              {"cname", "Comercial Don Lucho S.A.C."},
                                              {"ruc", "20999123458"},
                                              {"ncomercial", "Sede Sur"},
                                              {"codlocal", "0007"},
                                              {"taxid", "10"},
                                              {"phone", "01 555 0000"}});
  EXPECT_NE(notices(updated).find("Sucursal actualizada"), std::string::npos);
  EXPECT_TRUE(has(updated, "IGV 10%"));
  EXPECT_TRUE(has(updated, "Tel.: 01 555 0000"));

  auto removed = post("/sucursales/eliminar", {{"id", id}});
  EXPECT_NE(notices(removed).find("Sucursal eliminada"), std::string::npos);
  EXPECT_TRUE(has(removed, "2 sucursales registradas"));
  auto main = post("/sucursales/eliminar", {{"id", "1"}});
  EXPECT_NE(notices(main).find("No se puede eliminar la sede principal"), std::string::npos);
}

// The desktop's copy of the last synchronisation, as the local store answers: only the tables
// the company screens read offline.
struct CopyPort final : store::SqlPort {
  std::expected<store::ExecResult, std::string> execute(std::string_view, const json&) override { return {}; }
  std::expected<json, std::string> select(std::string_view sql, const json&) override {
    if (sql.find("journal_mode") != std::string_view::npos) return json::parse(R"([{"journal_mode": "wal"}])");
    if (sql.find("FROM company_info") != std::string_view::npos)
      return json::parse(R"([{"id": 1, "cname": "Copia Local S.A.C.", "ruc": "20999123458", "modo_igv": "20",
                              "taxid": "0", "precio_igv": "inclusive", "codigosunat": "0101", "modo": 1,
                              "ubigeo": "150101", "city": "Lima"}])");
    if (sql.find("FROM locations") != std::string_view::npos)
      return json::parse(R"([{"id": 1, "name": "Principal guardada"}, {"id": 2, "name": "Norte guardada"}])");
    if (sql.find("FROM local_series") != std::string_view::npos)
      return json::parse(R"([{"id": 7, "serie": "B077", "idtipocomprobante": "B"}])");
    return json::array();
  }
};

struct OfflineScreens : Screens {
  CopyPort port;
  void SetUp() override {
    engineOptions.mode = AppMode::Desktop;
    Screens::SetUp();
    openLocalStore(port);
  }
};

TEST_F(OfflineScreens, WithoutNetworkTheDesktopShowsItsCopyReadOnlyAndNeverSavesIt) {
  signIn("dueno");
  holdWhatTheCopyLacks();
  auto before = held();
  EXPECT_EQ(defaultsNow().affectation, "10");  // online: the service's
  engine->serviceHub().report(false);

  auto page = get("/empresa", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "id=\"company-offline\""));
  EXPECT_TRUE(has(page, "modo de solo lectura y no se pueden guardar hasta recuperar la conexión"));
  EXPECT_TRUE(has(page, "Copia Local S.A.C."));
  EXPECT_TRUE(has(page, "Norte guardada"));
  EXPECT_TRUE(has(page, ">B077<"));
  EXPECT_FALSE(has(page, "company-depa"));  // no ubigeo lists without the service
  EXPECT_FALSE(has(page, "Descargar .ZIP"));
  EXPECT_EQ(selected(page.body, "modo_igv"), "20");
  EXPECT_TRUE(has(page, "id=\"company-readonly\" disabled"));
  EXPECT_FALSE(has(page, "hx-post=\"/empresa/guardar\""));
  EXPECT_TRUE(has(page, "hx-trigger=\"qm:connection-changed from:body\""));  // reloads when the service is back

  auto defaults = defaultsNow();  // the network state changed: read again, from the copy
  EXPECT_EQ(defaults.affectation, "20");
  EXPECT_TRUE(defaults.production());
  EXPECT_EQ(chipNow()["value"], "Producción");

  // The copy's form with a change: refused while offline, and what was typed stays on the page.
  auto typed = settingsForm(page, {{"phone", "01 4440000"}});
  auto refused = post("/empresa/guardar", typed);
  EXPECT_TRUE(noticed(refused, "no se pueden guardar hasta recuperar la conexión"));
  EXPECT_EQ(refused.header("HX-Reswap").value_or(""), "none");
  EXPECT_EQ(held(), before);

  engine->serviceHub().report(true);
  EXPECT_EQ(defaultsNow().affectation, "10");
  // Sent once the service answers again, it changes what was typed and blanks nothing the copy lacks.
  auto saved = post("/empresa/guardar", typed);
  ASSERT_TRUE(noticed(saved, "guardada con éxito")) << notices(saved);
  auto want = before;
  want["phone"] = "01 4440000";
  EXPECT_EQ(held(), want);
  auto online = get("/empresa", false);
  EXPECT_FALSE(has(online, "id=\"company-offline\""));
  EXPECT_TRUE(has(online, "value=\"Minimarket Don Lucho\""));
  EXPECT_TRUE(has(online, "hx-post=\"/empresa/guardar\""));
}

TEST_F(Screens, EnvironmentChipNeedsABranch) {
  EXPECT_TRUE(chipNow().is_null());
  signIn("dueno");
  auto chip = chipNow();
  EXPECT_EQ(chip["label"], "SUNAT");
  EXPECT_EQ(chip["value"], "Beta");
  EXPECT_EQ(chip["kind"], "beta");
}

}  // namespace qm::company
