/*
 * Exercises the session operations over HTTP against a seeded sandbox: the sign-in reply and
 * session lifetimes, the captcha gate, workspace switching, registration with company setup,
 * password reset, company creation, the document lookup directory, the tax alert and the sign-in
 * page settings. SessionTest gives each test its own TestSandbox and helpers that sign in as the
 * client does, read sessions and lifetimes straight from storage, and pull reset codes from the
 * "/_outbox" hook. Several tests also read or change tables directly to check what the operations
 * stored. The last test opens a database made by only the first two migrations and checks that
 * starting a server brings it up to date.
 */
#include "sandbox/session/session_operations.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>

#include "client/shared/documents.hpp"
#include "sandbox/core/secrets.hpp"
#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/schema_list.hpp"
#include "sandbox/seed.hpp"
#include "sandbox/session/document_lookup.hpp"

namespace qm::sandbox {

namespace {

using testing::json;
using testing::rest;
using Json = nlohmann::json;

// Copies of the server's exact texts; the tests compare messages verbatim, so a wording change
// there must be repeated here.
constexpr const char* kBadCredentials = "Usuario o contraseña incorrectos";
constexpr const char* kRegistrationExpired = "La sesión de registro venció. Vuelve a iniciar el proceso.";
constexpr const char* kBadCode = "El código no es válido o ya venció";

// gtest builds a new fixture per test, so each test starts from its own TestSandbox with the
// seeded demo data.
struct SessionTest : ::testing::Test {
  testing::TestSandbox sandbox{sandboxParts()};

  // As the client signs in: a JSON body.
  httplib::Result signIn(const std::string& name, const std::string& password, const std::string& remember = "off",
                         const std::string& captcha = "") {
    // Field names match what login reads. remember "off" yields the 12-hour session, and an empty
    // captcha means no widget token.
    Json body = {
        {"username", name}, {"password", password}, {"remember_me", remember}, {"g-recaptcha-response", captcha}};
    return sandbox.postJson("/login", "", body);
  }
  // Yields "" when sign-in fails, because a refused reply carries no "token".
  std::string tokenOf(const std::string& name, const std::string& password = "demo1234") {
    auto body = json(signIn(name, password));
    return body.value("token", "");
  }
  // Looks the token up in storage directly, bypassing HTTP and access checks.
  std::optional<Session> sessionOf(const std::string& token) {
    return sandbox.server->storage().read([&](SQLite::Database& db) { return findSession(db, token); });
  }
  // Sessions are found by sha256Hex of the token, never the token itself. Returns -1 when no
  // session row matches.
  std::int64_t lifetimeOf(const std::string& token) {
    return sandbox.server->storage().read([&](SQLite::Database& db) {
      SQLite::Statement query(db, "SELECT expires_at - created_at FROM sessions WHERE token_hash = ?");
      SQLite::bind(query, sha256Hex(token));
      return query.executeStep() ? query.getColumn(0).getInt64() : -1;
    });
  }
  // The registration of a new account, up to its first company.
  Json registerAndSetUp(const std::string& email, const std::string& password, const std::string& ruc) {
    auto account = json(sandbox.post("/register_account", "", {{"email", email}, {"password", password}}));
    // Only the RUC varies; the other company fields are fixed valid values for "/setup_company".
    return json(sandbox.post("/setup_company", "",
                             {{"user_id", std::to_string(account["user_id"].get<std::int64_t>())},
                              {"registration_token", account["registration_token"]},
                              {"ruc", ruc},
                              {"razon_social", "Empresa de Prueba S.A.C."},
                              {"direccion", "Av. Principal 123"},
                              {"rubro", "comercio"},
                              {"codigosunat", "01010101"},
                              {"idtipoafectacion", "10"}}));
  }
  // The code in the last reset mail to this address.
  std::string mailedCode(const std::string& email) {
    // The address goes into the query unencoded. Returns "" when there is no mail, or no six-digit
    // value after "&code=" in its body.
    auto mail = json(sandbox.get("/_outbox?email=" + email))["data"]["mail"];
    if (mail.is_null()) return "";
    std::smatch match;
    auto body = mail["body"].get<std::string>();
    return std::regex_search(body, match, std::regex("&code=([0-9]{6})")) ? match[1].str() : "";
  }
};

// Without a flag every entry's id is kept; with one, only entries whose flag equals 1.
std::set<std::int64_t> ids(const Json& entries, const char* flag = nullptr) {
  std::set<std::int64_t> out;
  for (const auto& e : entries)
    if (!flag || e[flag] == 1) out.insert(e["id"].get<std::int64_t>());
  return out;
}

}  // namespace

TEST_F(SessionTest, SignInAnswersTheWholeUserRecord) {
  auto got = signIn("dueno", "demo1234");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  auto body = json(got);
  EXPECT_EQ(body["code"], 200);
  EXPECT_FALSE(body["message"].get<std::string>().empty());
  // Every issued token is 64 characters.
  ASSERT_EQ(body["token"].get<std::string>().size(), 64u);
  EXPECT_EQ(body["name"], "Luis Alberto Huamán Rojas");
  EXPECT_EQ(body["username"], "dueno");
  EXPECT_EQ(body["email"], "dueno@donlucho.test");
  EXPECT_EQ(body["roleid"], 7);
  EXPECT_EQ(body["employe_id"], 101);
  ASSERT_TRUE(body.contains("estado_caja"));
  EXPECT_TRUE(body["estado_caja"].is_null());
  // Compared key by key, so the reply may hold more location members than listed.
  auto expectedLocation = Json::parse(R"({"id":1,"idempresa":1,"currency":"S/","ncomercial":"Bodega Don Lucho",
      "name":"Sede Principal","address":"Av. Nicolás de Piérola 1250, Cercado de Lima","codlocal":"0000","logo":""})");
  for (const auto& [key, value] : expectedLocation.items()) EXPECT_EQ(body["location"][key], value) << key;

  // The owner (role 7) receives the whole catalogue in id order, each with has_permission 1.
  auto catalogue = sandbox.rows("SELECT id, module FROM permissions ORDER BY id");
  ASSERT_EQ(body["permissions"].size(), catalogue.size());
  for (size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(body["permissions"][i]["id"], catalogue[i]["id"]);
    EXPECT_EQ(body["permissions"][i]["module"], catalogue[i]["module"]);
    EXPECT_EQ(body["permissions"][i]["has_permission"], 1);
  }

  ASSERT_EQ(body["companies"].size(), 1u);
  const auto& company = body["companies"][0];
  EXPECT_EQ(company["id"], 1);
  EXPECT_EQ(company["empresa_id"], 1);
  EXPECT_EQ(company["cname"], "Comercial Don Lucho S.A.C.");
  EXPECT_EQ(company["ruc"], demo::kCompanyRuc);
  EXPECT_EQ(company["role_name"], "Propietario de la empresa");
  EXPECT_EQ(company["locations"], company["branches"]);
  EXPECT_EQ(company["locations"], Json::parse(R"([
      {"id":1,"name":"Sede Principal","ncomercial":"Bodega Don Lucho",
       "address":"Av. Nicolás de Piérola 1250, Cercado de Lima","logo":"","codlocal":"0000"},
      {"id":2,"name":"Sede Norte","ncomercial":"Bodega Don Lucho",
       "address":"Av. Carlos Izaguirre 845, Los Olivos","logo":"","codlocal":"0001"}])"));

  // The token opens the session it names, and nothing secret travels with it.
  auto session = sessionOf(body["token"]);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->companyId, demo::kCompanyId);
  EXPECT_EQ(session->branchId, demo::kMainBranchId);
  // Neither the password nor anything that looks like a stored hash ("pbkdf2") may appear in the
  // reply.
  EXPECT_EQ(got->body.find("demo1234"), std::string::npos);
  EXPECT_EQ(got->body.find("pbkdf2"), std::string::npos);

  // "/my_permissions" must agree with what sign-in returned for the same session.
  auto mine = json(sandbox.get("/my_permissions", body["token"]));
  EXPECT_EQ(mine["permissions"], body["permissions"]);
  EXPECT_EQ(mine["name"], body["name"]);
}

// Lifetimes are checked exactly: 43200 s normally and 2592000 s when remembered. The third case
// shows the name is trimmed and matched against e-mails regardless of case.
TEST_F(SessionTest, SessionLastsTwelveHoursOrThirtyDaysWhenRemembered) {
  struct Case {
    const char* name;
    const char* remember;
    std::int64_t seconds;
  } cases[] = {
      {"dueno", "off", 12 * 3600},
      {"dueno", "on", 30 * 24 * 3600},
      {" DUENO@DonLucho.test ", "off", 12 * 3600},  // the e-mail, in any case, serves as the user name
  };
  for (const auto& c : cases) {
    auto body = json(signIn(c.name, "demo1234", c.remember));
    ASSERT_EQ(body["code"], 200) << c.name;
    EXPECT_EQ(lifetimeOf(body["token"]), c.seconds) << c.name << " " << c.remember;
  }
}

// Covers a wrong password, an unknown name, an empty password and an empty name. All must look
// identical, and require_captcha stays false because captcha is off in the seed.
TEST_F(SessionTest, WrongCredentialsGiveOneAnswerAndNoToken) {
  struct Case {
    const char* name;
    const char* password;
  } cases[] = {{"dueno", "demo12345"}, {"nadie", "demo1234"}, {"dueno", ""}, {"", ""}};
  for (const auto& c : cases) {
    auto got = signIn(c.name, c.password);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 401) << c.name;
    auto body = json(got);
    EXPECT_EQ(body["code"], 401);
    EXPECT_EQ(body["message"], kBadCredentials);
    EXPECT_EQ(body["require_captcha"], false);
    EXPECT_FALSE(body.contains("token"));
  }
}

// Five failures pass without a captcha demand, and the right password then signs in.
TEST_F(SessionTest, CaptchaIsNeverDemandedWhileItIsOff) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(json(signIn("admin", "equivocada"))["require_captcha"], false) << i;
  auto body = json(signIn("admin", "demo1234"));
  EXPECT_EQ(body["code"], 200);
  EXPECT_EQ(body["roleid"], 5);
}

TEST_F(SessionTest, CaptchaAfterThreeFailuresWhenItIsOn) {
  // The setting is turned on directly in the table; "/packages" must reflect it at once.
  sandbox.exec("UPDATE sandbox_settings SET value = '1' WHERE name = 'enable_captcha'");
  EXPECT_EQ(json(sandbox.get("/packages"))["settings"]["enable_captcha"], 1);

  // Three failures are recorded. Only the third reply asks for the captcha, since 2 earlier + 1
  // reaches the threshold of 3.
  for (bool expected : {false, false, true})
    EXPECT_EQ(json(signIn("cajero", "equivocada"))["require_captcha"], expected);
  // The right password is still refused, because there are 3 recent failures and no widget token.
  auto refused = signIn("cajero", "demo1234");
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(json(refused)["message"], "Completa el captcha para continuar.");
  EXPECT_EQ(json(refused)["require_captcha"], true);
  // Another name has its own counter, so admin is unaffected.
  EXPECT_EQ(json(signIn("admin", "demo1234"))["code"], 200);  // counted per user name

  // Any non-empty token passes. The success erases cajero's failures, so the next failure counts
  // as 1 and does not ask.
  EXPECT_EQ(json(signIn("cajero", "demo1234", "off", "token-del-widget"))["code"], 200);
  EXPECT_EQ(json(signIn("cajero", "equivocada"))["require_captcha"], false);  // success starts over
}

// The cashier (role 3) may enter only branch 1, so switching to branch 2 of the same company is
// refused with the branch message.
TEST_F(SessionTest, ACashierSeesOnlyTheMainBranch) {
  auto body = json(signIn("cajero", "demo1234"));
  ASSERT_EQ(body["code"], 200);
  EXPECT_EQ(body["roleid"], 3);
  EXPECT_EQ(body["location"]["id"], demo::kMainBranchId);
  EXPECT_EQ(ids(body["permissions"], "has_permission"), (std::set<std::int64_t>{1, 5, 15, 17, 32, 33}));
  EXPECT_EQ(body["companies"][0]["role_name"], "Gerente de proyecto");
  EXPECT_EQ(ids(body["companies"][0]["locations"]), std::set<std::int64_t>{1});

  std::string token = body["token"];
  EXPECT_EQ(json(sandbox.get("/user_companies", token))["companies"], body["companies"]);
  auto refused = sandbox.post("/select_context", token, {{"empresa_id", "1"}, {"loc_id", "2"}});
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(json(refused)["message"], "No tienes acceso a esta sede");
}

// Signs in remembered, then switches to the north branch. The new token carries the same user
// record with the new location, and the old token keeps its own branch and still works.
TEST_F(SessionTest, SwitchingGivesANewTokenForTheNewBranch) {
  auto first = json(signIn("dueno", "demo1234", "on"));
  std::string old = first["token"];
  auto got = sandbox.post("/select_context", old, {{"empresa_id", "1"}, {"loc_id", "2"}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  auto body = json(got);
  EXPECT_EQ(body["code"], 200);
  EXPECT_EQ(body["message"], "Contexto actualizado");
  ASSERT_TRUE(body["token"].is_string());
  EXPECT_NE(body["token"], old);
  EXPECT_EQ(body["name"], first["name"]);
  EXPECT_EQ(body["roleid"], 7);
  EXPECT_EQ(body["location"]["id"], demo::kNorthBranchId);
  EXPECT_EQ(body["location"]["name"], "Sede Norte");
  EXPECT_EQ(body["location"]["codlocal"], "0001");
  EXPECT_TRUE(body["estado_caja"].is_null());
  EXPECT_EQ(body["permissions"], first["permissions"]);
  EXPECT_EQ(body["companies"], first["companies"]);

  EXPECT_EQ(sessionOf(body["token"])->branchId, demo::kNorthBranchId);
  EXPECT_EQ(sessionOf(old)->branchId, demo::kMainBranchId);  // the old one still works where it was
  EXPECT_EQ(sandbox.get("/my_permissions", old)->status, 200);
  // The new session ends when the old one does, so its lifetime stays about 30 days, within 5
  // seconds.
  EXPECT_NEAR(static_cast<double>(lifetimeOf(body["token"])), 30.0 * 24 * 3600, 5);  // remembered still
}

TEST_F(SessionTest, SwitchingRefusesWhatTheUserMayNotEnter) {
  // A second company with branch 3, of which admin is not a member. It lets the cases tell "not a
  // member" apart from "branch refused".
  sandbox.exec(
      "INSERT INTO companies(id, ruc, razon_social) VALUES (2, '20999001018', 'Agroindustrias Valle Verde S.A.');"
      "INSERT INTO locations(id, idempresa, name, is_main) VALUES (3, 2, 'Sede Principal', 1);");
  auto token = tokenOf("admin");
  struct Case {
    const char* company;
    const char* branch;
    int status;
    const char* message;
  } cases[] = {
      {"2", "3", 403, "No perteneces a esta empresa"},
      {"1", "3", 403, "No tienes acceso a esta sede"},  // another company's branch
      {"1", "99", 403, "No tienes acceso a esta sede"},
      {"", "", 422, "Selecciona una empresa y una sede"},
  };
  for (const auto& c : cases) {
    auto got = sandbox.post("/select_context", token, {{"empresa_id", c.company}, {"loc_id", c.branch}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status) << c.company << "/" << c.branch;
    EXPECT_EQ(json(got)["message"], c.message) << c.company << "/" << c.branch;
    EXPECT_FALSE(json(got).contains("token"));
  }
  // Without a token the request is refused with 401.
  EXPECT_EQ(sandbox.post("/select_context", "", {{"empresa_id", "1"}, {"loc_id", "1"}})->status, 401);
}

// The full sign-up path: account, refused setups, a successful setup, then sign-in with the
// e-mail.
TEST_F(SessionTest, RegisterSetUpTheCompanyAndSignIn) {
  auto made = sandbox.post("/register_account", "", {{"email", " Ana.Torres@Correo.TEST "}, {"password", "clave2024"}});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 201);
  auto account = json(made);
  EXPECT_EQ(account["resumed"], false);
  std::string registration = account["registration_token"];
  EXPECT_EQ(registration.size(), 64u);
  auto userId = std::to_string(account["user_id"].get<std::int64_t>());
  // Only a hash of the registration token is stored, so no row holds the raw token as its hash.
  EXPECT_EQ(sandbox.rows("SELECT COUNT(*) AS n FROM registrations WHERE token_hash = '" + registration + "'")[0]["n"],
            0);

  // An unfinished account with the right password gets 403 with a message mentioning the
  // registration, not the generic 401.
  auto unfinished = signIn("ana.torres@correo.test", "clave2024");
  EXPECT_EQ(unfinished->status, 403);  // told why, not just refused
  EXPECT_NE(json(unfinished)["message"].get<std::string>().find("registro"), std::string::npos);

  httplib::Params setup{{"user_id", userId},
                        {"registration_token", registration},
                        {"ruc", "20999005056"},
                        {"razon_social", "RESTAURANTE EL SABOR CUSQUEÑO S.A.C."},
                        {"direccion", "CAL. PLATEROS NRO. 348"},
                        {"rubro", "restaurante"},
                        {"codigosunat", "90101501"},
                        {"idtipoafectacion", "10"}};
  // httplib::Params is a multimap, so the old value is erased before the replacement is added;
  // otherwise both would be sent.
  auto with = [&](const char* key, const char* value) {
    auto fields = setup;
    fields.erase(key);
    fields.emplace(key, value);
    return fields;
  };
  // A wrong token and another user's id give the same 401. A RUC with a wrong check digit is 422,
  // the demo company's RUC is 409, and a razón social of " ab " is too short once trimmed.
  struct Refusal {
    httplib::Params fields;
    int status;
    const char* message;
  } refusals[] = {
      {with("registration_token", "0000"), 401, kRegistrationExpired},
      {with("user_id", "1"), 401, kRegistrationExpired},
      {with("ruc", "20999005057"), 422, "RUC inválido"},
      {with("ruc", "20999123458"), 409, "Ya existe una empresa registrada con este RUC"},
      {with("razon_social", " ab "), 422, "Ingresa una razón social válida."},
  };
  for (const auto& r : refusals) {
    auto got = sandbox.post("/setup_company", "", r.fields);
    EXPECT_EQ(got->status, r.status) << r.message;
    EXPECT_EQ(json(got)["message"], r.message);
  }

  auto done = sandbox.post("/setup_company", "", setup);
  ASSERT_EQ(done->status, 200) << done->body;
  auto body = json(done);
  EXPECT_EQ(body["code"], 200);
  ASSERT_EQ(body["token"].get<std::string>().size(), 64u);
  EXPECT_EQ(body["email"], "ana.torres@correo.test");
  EXPECT_EQ(body["roleid"], 7);
  EXPECT_FALSE(body["employe_id"].is_null());
  EXPECT_EQ(body["location"]["name"], "Sede Principal");
  EXPECT_EQ(body["location"]["codlocal"], "0000");
  EXPECT_EQ(body["location"]["ncomercial"], "EL SABOR CUSQUEÑO");  // from the directory
  EXPECT_EQ(body["location"]["currency"], "S/");
  ASSERT_EQ(body["companies"].size(), 1u);
  EXPECT_EQ(body["companies"][0]["ruc"], "20999005056");
  EXPECT_EQ(body["companies"][0]["role_name"], "Propietario de la empresa");
  auto company = std::to_string(body["location"]["idempresa"].get<std::int64_t>());
  auto branch = std::to_string(body["location"]["id"].get<std::int64_t>());

  // What the company needs to sell from its first day.
  EXPECT_EQ(sandbox.rows("SELECT serie, correlativo FROM series WHERE loc_id = " + branch + " ORDER BY serie"),
            Json::parse(R"([{"serie":"B001","correlativo":0},{"serie":"F001","correlativo":0},
                            {"serie":"N001","correlativo":0},{"serie":"T001","correlativo":0}])"));
  EXPECT_EQ(sandbox.rows("SELECT title FROM warehouses WHERE loc_id = " + branch),
            Json::parse(R"([{"title":"Almacén Sede Principal"}])"));
  EXPECT_EQ(
      sandbox.rows("SELECT rubro, codigosunat, modo_igv, taxid FROM company_tax_defaults WHERE idempresa = " + company),
      Json::parse(R"([{"rubro":"restaurante","codigosunat":"90101501","modo_igv":"10","taxid":"18"}])"));
  EXPECT_EQ(sandbox.rows("SELECT name FROM customers WHERE idempresa = " + company),
            Json::parse(R"([{"name":"CLIENTES VARIOS"}])"));
  // The default matrix grants role 3 in a new company the same permissions the cashier has in the
  // demo company.
  EXPECT_EQ(
      sandbox.rows("SELECT group_concat(permission_id) AS granted FROM (SELECT permission_id FROM role_permissions"
                   " WHERE idempresa = " +
                   company + " AND roleid = 3 ORDER BY permission_id)")[0]["granted"],
      "1,5,15,17,32,33");

  EXPECT_EQ(sandbox.post("/setup_company", "", setup)->status, 401);  // the registration is over
  // Once setup is finished, the e-mail cannot start a new registration.
  auto again = sandbox.post("/register_account", "", {{"email", "ana.torres@correo.test"}, {"password", "otra2024x"}});
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(json(again)["message"], "Ya existe una cuenta con este correo");

  // The mixed-case e-mail signs in, landing in the new company.
  auto signedIn = json(signIn("Ana.Torres@correo.test", "clave2024"));
  EXPECT_EQ(signedIn["code"], 200);
  EXPECT_EQ(std::to_string(signedIn["location"]["idempresa"].get<std::int64_t>()), company);
}

// Registering the same e-mail again before setup (with different case and leading spaces) resumes
// the same user. It issues a new token, makes the first token stale, and replaces the password
// with the second one.
TEST_F(SessionTest, AnUnfinishedRegistrationResumes) {
  auto first = json(sandbox.post("/register_account", "", {{"email", "luz@correo.test"}, {"password", "primera123"}}));
  auto second = sandbox.post("/register_account", "", {{"email", "  LUZ@correo.test"}, {"password", "segunda456"}});
  ASSERT_EQ(second->status, 200);
  auto resumed = json(second);
  EXPECT_EQ(resumed["resumed"], true);
  EXPECT_EQ(resumed["user_id"], first["user_id"]);
  EXPECT_NE(resumed["registration_token"], first["registration_token"]);

  httplib::Params setup{{"user_id", std::to_string(first["user_id"].get<std::int64_t>())},
                        {"ruc", "20999006061"},
                        {"razon_social", "TEXTILES ALPACA ANDINA S.A.C."},
                        {"direccion", "JR. SAN MARTIN NRO. 620"}};
  auto stale = setup;
  stale.emplace("registration_token", first["registration_token"]);
  EXPECT_EQ(sandbox.post("/setup_company", "", stale)->status, 401);  // replaced by the new one
  setup.emplace("registration_token", resumed["registration_token"]);
  EXPECT_EQ(sandbox.post("/setup_company", "", setup)->status, 200);

  EXPECT_EQ(signIn("luz@correo.test", "primera123")->status, 401);
  EXPECT_EQ(json(signIn("luz@correo.test", "segunda456"))["code"], 200);
}

TEST_F(SessionTest, RegistrationChecksTheAddressAndThePassword) {
  std::string longest = "a1";
  // Length is counted in characters, not bytes: "a1" plus 70 "ñ" is 72 characters.
  for (int i = 0; i < 70; ++i) longest += "ñ";  // 72 characters, 142 bytes
  constexpr const char* kBadEmail = "Ingresa un correo electrónico válido";
  constexpr const char* kWeak = "La contraseña debe tener entre 8 y 72 caracteres e incluir letras y números.";
  struct Case {
    std::string email;
    std::string password;
    int status;
    const char* message;
  } cases[] = {
      {"sin-arroba.pe", "clave2024", 422, kBadEmail},
      {"a@b", "clave2024", 422, kBadEmail},
      {"a b@correo.pe", "clave2024", 422, kBadEmail},
      {"a@@correo.pe", "clave2024", 422, kBadEmail},
      {"", "clave2024", 422, kBadEmail},
      {"uno@correo.pe", "abcdefgh", 422, kWeak},             // no digit
      {"dos@correo.pe", "12345678", 422, kWeak},             // no letter
      {"tres@correo.pe", "abc1234", 422, kWeak},             // seven characters
      {"cuatro@correo.pe", "ñññññññ1", 422, kWeak},          // eight characters, no letter a-z
      {"cinco@correo.pe", longest + "ñ", 422, kWeak},        // 73 characters
      {"seis@correo.pe", "ñandú123", 201, "Cuenta creada"},  // 8 characters in 10 bytes
      {"siete@correo.pe", longest, 201, "Cuenta creada"},
  };
  for (const auto& c : cases) {
    auto got = sandbox.post("/register_account", "", {{"email", c.email}, {"password", c.password}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status) << c.email << " " << c.password;
    EXPECT_EQ(json(got)["message"], c.message) << c.email << " " << c.password;
  }
}

// The reset request answers the same for a known and an unknown address. The mailed code works
// once, and the reset ends the sessions that were open before it.
TEST_F(SessionTest, ForgotPasswordThenResetEndsTheOldSessions) {
  auto old = tokenOf("dueno");
  auto known = sandbox.post("/forgot_password", "", {{"email", "dueno@donlucho.test"}});
  auto unknown = sandbox.post("/forgot_password", "", {{"email", "nadie@donlucho.test"}});
  ASSERT_TRUE(known && unknown);
  EXPECT_EQ(known->status, 200);
  EXPECT_EQ(known->status, unknown->status);
  EXPECT_EQ(known->body, unknown->body);  // nothing tells whether the account exists
  EXPECT_NE(json(known)["message"].get<std::string>().find("Si el correo está registrado"), std::string::npos);

  struct stat info {};
  // The outbox file is created readable and writable by its owner only (mode 0600).
  ASSERT_EQ(stat((sandbox.dir.path / "outbox.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(json(sandbox.get("/_outbox?email=nadie@donlucho.test"))["data"]["mail"].is_null());
  auto code = mailedCode("dueno@donlucho.test");
  ASSERT_EQ(code.size(), 6u);
  auto mail = json(sandbox.get("/_outbox?email=dueno@donlucho.test"))["data"]["mail"];
  EXPECT_NE(mail["body"].get<std::string>().find("/reset-password?email=dueno%40donlucho.test&code=" + code),
            std::string::npos);
  // The reset code is stored as a "pbkdf2$" hash, never as the six digits themselves.
  auto stored = sandbox.rows("SELECT code_hash FROM password_resets")[0]["code_hash"].get<std::string>();
  EXPECT_TRUE(stored.starts_with("pbkdf2$"));
  EXPECT_EQ(stored.find(code), std::string::npos);

  // Chosen so it always differs from the real code.
  auto wrongCode = code == "000000" ? "000001" : "000000";
  // A wrong code and an empty code give the code message. A 5-character password is refused with a
  // six-character minimum, which is lower than registration's eight.
  struct Refusal {
    std::string code;
    std::string password;
    const char* message;
  } refusals[] = {
      {wrongCode, "nueva-clave-7", kBadCode},
      {code, "abc12", "La contraseña debe tener al menos 6 caracteres"},
      {"", "nueva-clave-7", kBadCode},
  };
  for (const auto& r : refusals) {
    auto got = sandbox.post("/reset_password", "",
                            {{"email", "dueno@donlucho.test"}, {"code", r.code}, {"password", r.password}});
    EXPECT_EQ(got->status, 422) << r.code;
    EXPECT_EQ(json(got)["message"], r.message) << r.code;
  }
  // The refused attempts left the old session working.
  EXPECT_EQ(sandbox.get("/my_permissions", old)->status, 200);  // nothing changed yet

  // The e-mail is matched regardless of case.
  auto reset = sandbox.post("/reset_password", "",
                            {{"email", "Dueno@DonLucho.test"}, {"code", code}, {"password", "nueva-clave-7"}});
  EXPECT_EQ(reset->status, 200) << reset->body;
  EXPECT_EQ(sandbox.get("/my_permissions", old)->status, 401);
  EXPECT_EQ(signIn("dueno", "demo1234")->status, 401);
  EXPECT_EQ(json(signIn("dueno", "nueva-clave-7"))["code"], 200);
  auto reused = sandbox.post("/reset_password", "",
                             {{"email", "dueno@donlucho.test"}, {"code", code}, {"password", "otra-mas-8"}});
  EXPECT_EQ(reused->status, 422);
}

// Three ways a mailed code stops working: five wrong tries, a newer request for the same address,
// and an expiry moved into the past. Each case mails a code, spoils it, then tries it with a valid
// password.
TEST_F(SessionTest, AResetCodeGoesBad) {
  struct Case {
    const char* email;
    std::function<void(SessionTest&, const std::string& code)> spoil;
  } cases[] = {
      {"admin@donlucho.test",
       [](SessionTest& t, const std::string& code) {
         auto wrong = code == "000000" ? "000001" : "000000";
         for (int i = 0; i < 5; ++i)
           t.sandbox.post("/reset_password", "",
                          {{"email", "admin@donlucho.test"}, {"code", wrong}, {"password", "clave-nueva"}});
       }},
      {"cajero@donlucho.test",
       [](SessionTest& t, const std::string&) {
         t.sandbox.post("/forgot_password", "", {{"email", "cajero@donlucho.test"}});
       }},
      {"dueno@donlucho.test",
       [](SessionTest& t, const std::string&) {
         t.sandbox.exec("UPDATE password_resets SET expires_at = strftime('%s', 'now') - 1");
       }},
  };
  for (const auto& c : cases) {
    sandbox.post("/forgot_password", "", {{"email", c.email}});
    // Taken before spoil runs, so in the cajero case it is the first code, which the second
    // request then supersedes.
    auto code = mailedCode(c.email);
    ASSERT_EQ(code.size(), 6u);
    c.spoil(*this, code);
    auto got = sandbox.post("/reset_password", "", {{"email", c.email}, {"code", code}, {"password", "clave-nueva"}});
    EXPECT_EQ(got->status, 422) << c.email;
    EXPECT_EQ(json(got)["message"], kBadCode);
  }
}

// A cashier creating a company becomes its owner, and the reply's session points at the new
// company's main branch with role 7. The user's company list grows to two, the new one second.
TEST_F(SessionTest, CreateCompanyMakesTheUserItsOwner) {
  auto token = tokenOf("cajero");
  httplib::Params fields{{"ruc", "20999002022"},           {"cname", "TRANSPORTES RAPIDO DEL SUR S.R.L."},
                         {"ncomercial", "Rápido del Sur"}, {"address", "AV. EJERCITO NRO. 710"},
                         {"phone", "054 223344"},          {"email", "ventas@rapidosur.test"}};
  auto got = sandbox.post("/create_company", token, fields);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 201);
  auto body = json(got);
  EXPECT_EQ(body["code"], 201);
  EXPECT_EQ(body["status"], "success");
  EXPECT_EQ(body["message"], "Empresa registrada correctamente");
  auto session = sessionOf(body["token"]);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->companyId, body["location"]["idempresa"]);
  EXPECT_EQ(session->branchId, body["location"]["id"]);
  EXPECT_EQ(session->role, 7);

  auto companies = json(sandbox.get("/user_companies", token))["companies"];
  ASSERT_EQ(companies.size(), 2u);
  EXPECT_EQ(companies[1]["ruc"], "20999002022");
  EXPECT_EQ(companies[1]["ncomercial"], "Rápido del Sur");
  EXPECT_EQ(companies[1]["role_name"], "Propietario de la empresa");
  EXPECT_EQ(companies[1]["locations"][0]["name"], "Sede Principal");

  // A RUC already taken gives 409, whether just registered or the demo company's. A bad check
  // digit or an empty name gives 422, and no refusal carries a token.
  struct Refusal {
    const char* ruc;
    const char* cname;
    int status;
  } refusals[] = {
      {"20999002022", "Otra", 409},  // just registered
      {"20999123458", "Otra", 409},  // the demo company
      {"20999002023", "Otra", 422},  // check digit
      {"20999001018", "", 422},
  };
  for (const auto& r : refusals) {
    auto refused = sandbox.post("/create_company", token, {{"ruc", r.ruc}, {"cname", r.cname}});
    EXPECT_EQ(refused->status, r.status) << r.ruc;
    EXPECT_FALSE(json(refused).contains("token"));
  }
  EXPECT_EQ(sandbox.post("/create_company", "", fields)->status, 401);
}

// bypass_local=1, together with the missing session, keeps the company's own customers out, so
// every answer comes from the built-in directory.
TEST_F(SessionTest, LookupAnswersFromTheDirectory) {
  constexpr const char* kNotFound = "No se encontraron resultados para el documento";
  struct Case {
    const char* numdoc;
    const char* type;
    int status;
    Json expected;  // members the answer must hold
  } cases[] = {
      {"20999543210",
       "6",
       200,
       {{"status", true},
        {"razonSocial", "DISTRIBUIDORA LOS ANDES E.I.R.L."},
        {"razon_social", "DISTRIBUIDORA LOS ANDES E.I.R.L."},
        {"ncomercial", "LOS ANDES"},
        {"direccion", "AV. ARGENTINA NRO. 2451"},
        {"departamento", "LIMA"},
        {"provincia", "LIMA"},
        {"distrito", "LIMA"},
        {"ubigeo", "150101"},
        {"estado", "ACTIVO"},
        {"condicion", "HABIDO"}}},
      {"20999008080", "6", 200, {{"status", true}, {"estado", "BAJA DE OFICIO"}, {"condicion", "NO HABIDO"}}},
      {"20999009094", "6", 200, {{"status", true}, {"estado", "SUSPENSION TEMPORAL"}, {"condicion", "HABIDO"}}},
      {"20999678905", "6", 200, {{"status", true}, {"es_agente_retencion", 1}}},
      {"20999999990", "6", 200, {{"status", false}, {"success", false}, {"result", kNotFound}}},
      {"20999999991", "6", 422, {{"status", "Error"}, {"result", "Número de documento inválido"}}},
      {"2099954321", "6", 422, {{"status", "Error"}}},
      {"45781236",
       "1",
       200,
       {{"status", true},
        {"nombre", "MARIA ELENA QUISPE HUAMAN"},
        {"nombres", "MARIA ELENA"},
        {"apellidoPaterno", "QUISPE"},
        {"apellidoMaterno", "HUAMAN"}}},
      {"15975346", "1", 200, {{"apellidoPaterno", "NUÑEZ"}, {"apellidoMaterno", "DEL CASTILLO"}}},
      {"99999999", "1", 200, {{"status", false}, {"result", kNotFound}}},
      {"4578123", "1", 422, {{"status", "Error"}}},
      {"20999543210", "1", 422, {{"status", "Error"}}},     // a RUC is no DNI
      {"45781236", "", 200, {{"nombres", "MARIA ELENA"}}},  // the length tells
  };
  for (const auto& c : cases) {
    auto got = sandbox.get("/buscarsunat", "", {{"numdoc", c.numdoc}, {"tpdoc", c.type}, {"bypass_local", "1"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status) << c.numdoc;
    auto body = json(got);
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(body[key], value) << c.numdoc << " " << key;
  }
}

// The directory's numbers must be valid and unique across RUCs and DNIs together. At least four
// taxpayers must be inactive or not "HABIDO". Every seeded company RUC, and every non-default
// customer with a DNI or RUC, must be found in it.
TEST_F(SessionTest, TheDirectoryHoldsWellFormedNumbersAndTheDemoParties) {
  std::set<std::string_view> seen;
  for (const auto& t : lookup::taxpayers()) {
    EXPECT_TRUE(isValidRuc(t.ruc)) << t.ruc;
    EXPECT_TRUE(t.ruc.starts_with("10") || t.ruc.starts_with("20")) << t.ruc;
    EXPECT_EQ(t.ubigeo.size(), 6u) << t.ruc;
    EXPECT_TRUE(seen.insert(t.ruc).second) << t.ruc;
  }
  for (const auto& p : lookup::people()) {
    EXPECT_TRUE(isValidDni(p.dni)) << p.dni;
    EXPECT_TRUE(seen.insert(p.dni).second) << p.dni;
  }
  auto inactive = std::count_if(lookup::taxpayers().begin(), lookup::taxpayers().end(),
                                [](const auto& t) { return t.estado != "ACTIVO" || t.condicion != "HABIDO"; });
  EXPECT_GE(inactive, 4);
  for (const auto& party : sandbox.rows("SELECT ruc AS numdoc FROM companies UNION ALL"
                                        " SELECT numdoc FROM customers WHERE tipodoc IN ('1', '6') AND def = 0")) {
    auto number = party["numdoc"].get<std::string>();
    EXPECT_TRUE(lookup::findTaxpayer(number) || lookup::findPerson(number)) << number;
  }
}

// With a session and no bypass, a DNI that is one of the company's customers comes back with that
// customer's id (2). Bypassing or having no session drops the id.
TEST_F(SessionTest, LookupNamesTheCompanysOwnCustomerUnlessBypassed) {
  auto token = tokenOf("dueno");
  auto local = json(sandbox.get("/buscarsunat?numdoc=45781236&tpdoc=1", token));
  EXPECT_EQ(local["id"], 2);
  EXPECT_EQ(local["nombres"], "MARIA ELENA");
  EXPECT_FALSE(json(sandbox.get("/buscarsunat?numdoc=45781236&tpdoc=1&bypass_local=1", token)).contains("id"));
  EXPECT_FALSE(json(sandbox.get("/buscarsunat?numdoc=45781236&tpdoc=1")).contains("id"));  // no session, no company
}

TEST_F(SessionTest, SunatAlertIsNullUntilOneIsSet) {
  auto token = tokenOf("cajero");
  auto none = json(sandbox.get("/pos_invoices/get_sunat_messages", token));
  ASSERT_TRUE(none.contains("alert"));
  EXPECT_TRUE(none["alert"].is_null());
  EXPECT_EQ(sandbox.get("/pos_invoices/get_sunat_messages")->status, 401);

  // With no idempresa the hook uses company 1; an empty alert removes it again.
  sandbox.post("/_sunat_alert", "", {{"alert", "SUNAT: servicio de facturación con demoras"}});
  EXPECT_EQ(json(sandbox.get("/pos_invoices/get_sunat_messages", token))["alert"],
            "SUNAT: servicio de facturación con demoras");
  sandbox.post("/_sunat_alert", "", {{"alert", ""}});
  EXPECT_TRUE(json(sandbox.get("/pos_invoices/get_sunat_messages", token))["alert"].is_null());
}

// The seed leaves captcha off and both keys empty. Google sign-in answers 503 in the sandbox.
TEST_F(SessionTest, SignInPageSettingsAndGoogle) {
  auto settings = json(sandbox.get("/packages"))["settings"];
  EXPECT_EQ(settings, Json::parse(R"({"enable_captcha":0,"captcha_site_key":"","google_client_id":""})"));
  auto google = sandbox.post("/google_auth", "", {{"id_token", "eyJhbGciOi"}});
  EXPECT_EQ(google->status, 503);
  EXPECT_EQ(json(google)["message"], "El inicio de sesión con Google no está disponible en el servicio de prueba");
}

TEST(SessionSchema, ADatabaseFromBeforeGetsTheNewTables) {
  testing::TempDir dir;
  auto options = testing::testOptions(dir.path);
  {
    // A database built with only the first two migrations, plus a second company that existed
    // before the later ones.
    auto older = Storage::open(dir.path, options, migrations().first(2)).value();
    older->transaction([](SQLite::Database& db) {
      db.exec("INSERT INTO companies(id, ruc, razon_social) VALUES (2, '20999001018', 'Valle Verde S.A.')");
    });
  }
  // Starting the server on the same directory must apply every later migration.
  auto server = Server::start(options, sandboxParts()).value();
  auto& storage = server->storage();
  EXPECT_EQ(storage.appliedVersions().back(), migrations().back().version);  // every later step applied too
  auto defaults = storage.read([](SQLite::Database& db) {
    return selectAll(db, "SELECT idempresa, rubro, modo_igv FROM company_tax_defaults ORDER BY idempresa");
  });
  // Tax defaults are back-filled for every existing company, including the one added to the old
  // database, with rubro "comercio" and mode "10".
  EXPECT_EQ(defaults, Json::parse(R"([{"idempresa":1,"rubro":"comercio","modo_igv":"10"},
                                      {"idempresa":2,"rubro":"comercio","modo_igv":"10"}])"));
  httplib::Client client("127.0.0.1", server->port());
  // A raw client must send the API key header itself; the login body is plain JSON.
  auto got = client.Post(rest("/login"), {{"X-API-KEY", testing::kApiKey}},
                         R"({"username":"dueno","password":"demo1234","remember_me":"off"})", "application/json");
  EXPECT_EQ(json(got)["code"], 200);
}

}  // namespace qm::sandbox
