/*
 * Checks the parts of the session that need no service. It tests hasPerm against a fixed
 * permission list, contextFrom's defaults and field reading, readSession on broken stored text,
 * and the registration password rule. Each table test runs every case and prints the input of any
 * case that fails.
 */
#include "client/core/session/session.hpp"

#include <gtest/gtest.h>

#include "client/core/session/register/register_page.hpp"

namespace qm::session {

using nlohmann::json;

TEST(Session, PermissionTest) {
  // Ids and modules mix numbers and text, so the cases cover both loose id matching and exact
  // module matching.
  const json perms = json::parse(R"([
    {"id": "12", "module": "3", "has_permission": 1},
    {"id": 15, "module": 1, "has_permission": 1},
    {"id": 16, "module": 1, "has_permission": 0},
    {"id": 40, "module": "1", "has_permission": 1}
  ])");
  // Each case runs hasPerm with its own role, list and key, so roles below 7 depend only on the
  // list.
  struct Case {
    int role;
    json permissions;
    json key;
    bool expected;
  } cases[] = {
      {7, json::array(), 15, true},  // 7 passes everything, even with no entries
      {7, json::array(), "1", true},
      {6, json::array(), 15, false},
      {6, json::array(), "1", false},
      {3, perms, 12, true},     // number 12 matches the text id "12"
      {3, perms, "12", false},  // text "12" only matches a module "12"
      {3, perms, "3", true},    // module "3"
      {3, perms, 15, true},
      {3, perms, 16, false},  // present but not granted
      {3, perms, 99, false},
      {3, perms, 1, false},   // the number 1 is a permission id, not the module
      {3, perms, "1", true},  // first entry whose module is exactly "1" (the text)
      {5, json("no es lista"), 15, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasPerm(c.role, c.permissions, c.key), c.expected) << c.role << " " << c.key.dump();
  }
}

TEST(Session, ContextOfAUserWithoutLocationHasItsDefaults) {
  // A record with no location still counts as signed in, and every workspace field keeps its
  // default.
  auto c = contextFrom(json::parse(R"({"token":"t","username":"ana","roleid":3})"), json::array());
  EXPECT_TRUE(c.signedIn());
  EXPECT_EQ(c.moneda, "S/");
  EXPECT_EQ(c.empresa, "Mi Empresa");
  EXPECT_EQ(c.sede, "Sede");
  EXPECT_EQ(c.loc, "");
  EXPECT_EQ(c.idempresa, "");
  EXPECT_EQ(c.roleid, 3);
  EXPECT_FALSE(c.cajaActiva);
}

TEST(Session, ContextReadsTheWorkspace) {
  // Numeric ids come back as text: location id 2 as "2" and employe_id 102 as "102".
  auto c = contextFrom(json::parse(R"({
      "roleid": 5, "employe_id": 102, "estado_caja": {"active": "1"},
      "location": {"id": 2, "idempresa": 1, "currency": "$", "ncomercial": "Bodega Don Lucho", "name": "Sede Norte"}})"),
                       json::parse(R"([{"id":1}])"));
  EXPECT_EQ(c.loc, "2");
  EXPECT_EQ(c.idempresa, "1");
  EXPECT_EQ(c.moneda, "$");
  EXPECT_EQ(c.empresa, "Bodega Don Lucho");
  EXPECT_EQ(c.sede, "Sede Norte");
  EXPECT_EQ(c.empleadoId, "102");
  EXPECT_TRUE(c.cajaActiva);
  EXPECT_EQ(c.companies.size(), 1u);
}

TEST(Session, StoredValuesThatDoNotParseCountAsNothing) {
  auto store = SettingsStore::open(":memory:").value();
  Settings s(*store, "p");
  // Broken JSON under both keys must read as signed out with no companies, without raising an
  // error.
  s.set(kUser, "{roto");
  s.set(kCompanies, "[roto");
  auto c = readSession(s, true, false);
  EXPECT_FALSE(c.signedIn());
  EXPECT_TRUE(c.companies.empty());
  EXPECT_TRUE(c.isDesktop);
  EXPECT_FALSE(c.isOnline);
  // These check the fallback spellings: empresa_id for the id and branches for the branch list.
  EXPECT_EQ(companyId(json::parse(R"({"empresa_id": 9})")), "9");
  EXPECT_EQ(companyBranches(json::parse(R"({"branches": [{"id": 1}]})")).size(), 1u);
}

// The expected rule is 8 to 72 characters, counted as characters rather than bytes, with at least
// one letter and one digit. Spaces are allowed, and any line break is refused, U+2028 included.
TEST(Session, RegistrationPasswordIsOneLineOfEightToSeventyTwo) {
  struct Case {
    std::string password;
    bool ok;
  };
  const Case cases[] = {
      {"clave123", true},
      {"clave12", false},                   // 7
      {std::string(71, 'a') + "1", true},   // 72
      {std::string(72, 'a') + "1", false},  // 73
      {std::string(70, 'n') + "ñ1", true},  // 72 characters, 73 bytes
      {"12345678", false},                  // no letter
      {"abcdefgh", false},                  // no digit
      {"clave 123", true},
      {"clave123\n", false},  // a line break is not part of a one-line password
      {"clave\r\n123", false},
      {"\nclave123", false},
      {"clave\u2028123", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAcceptablePassword(c.password), c.ok) << c.password;
}

}  // namespace qm::session
