/*
 * Exercises the company settings operations end to end through the test sandbox's HTTP client.
 * Each test signs in as the demo company's owner, administrator or cashier, or as the owner of a
 * second company seeded here, then checks both the JSON answers and the rows left in the database.
 * The second company lets every test also prove that nothing crosses from one company to the
 * other. Certificates are made on the spot with OpenSSL. The credentials ZIP is read by a small
 * standalone parser, so the archive is checked without the code that wrote it. Each test gets its
 * own fixture, and so its own TestSandbox.
 */
#include "sandbox/company/company_operations.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"
#include "sandbox/seed.hpp"

namespace qm::sandbox {

namespace {

using testing::json;
using testing::messageOf;
using testing::rest;
using testing::statusOf;
using Json = nlohmann::json;

// A second company with its own branch, employee, series and category, to check that nothing
// crosses from one company to the other.
constexpr std::int64_t kOtherCompany = 2;
constexpr std::int64_t kOtherBranch = 20;
constexpr std::int64_t kOtherEmployee = 201;
constexpr std::int64_t kOtherSeries = 200;
constexpr std::int64_t kOtherCategory = 200;
// Seeds company 2 with its own RUC, which the duplicate-RUC refusal relies on, and with a
// tax-defaults row that the retention test's UPDATE needs; the ids match the constants above.
constexpr const char* kOtherCompanySql = R"sql(
INSERT INTO companies(id, ruc, razon_social, ncomercial) VALUES (2, '20999888772', 'Otra Empresa S.A.C.', 'Otra');
INSERT INTO locations(id, idempresa, name, codlocal, is_main) VALUES (20, 2, 'Sede Otra', '0000', 1);
INSERT INTO employees(id, idempresa, name) VALUES (201, 2, 'Empleado de la otra');
INSERT INTO series(id, idempresa, loc_id, idtipocomprobante, serie) VALUES (200, 2, 20, 'F', 'F900');
INSERT INTO categories(id, idempresa, title) VALUES (200, 2, 'Ajena');
INSERT INTO company_tax_defaults(idempresa) VALUES (2);
)sql";

// A 1x1 transparent PNG.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// --- A signing certificate made on the spot -----------------------------------------------------

template <class T, void (*Free)(T*)>
struct Deleter {
  // Wraps an OpenSSL free function as a stateless unique_ptr deleter, so each handle below is
  // freed on every return path, including the early empty returns.
  void operator()(T* p) const { Free(p); }
};

// A .pfx holding an EC key and a self-signed certificate valid between the two times
// ("YYYYMMDDHHMMSSZ").
std::string makePfx(const std::string& password, const char* notBefore, const char* notAfter) {
  // EVP_EC_gen gives null on failure; the check below turns that into an empty string, which the
  // tests assert against before using the bundle.
  std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, Deleter<X509, X509_free>> cert(X509_new());
  if (!key || !cert) return {};
  // The version field is zero-based, so 2 makes an X.509 v3 certificate.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  // Callers pass GeneralizedTime strings, which is how the tests make both a current certificate
  // and one that has already expired.
  ASN1_TIME_set_string(X509_getm_notBefore(cert.get()), notBefore);
  ASN1_TIME_set_string(X509_getm_notAfter(cert.get()), notAfter);
  auto* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Comercial Don Lucho"),
                             -1, -1, 0);
  // Issuer equals subject and the key signs its own certificate, so the certificate is self-signed
  // and needs no chain.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  X509_sign(cert.get(), key.get(), EVP_sha256());
  // The null chain and the zero numeric arguments leave algorithms, iteration counts and key type
  // to the library defaults; the friendly name is a label inside the bundle, not a file name.
  std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>> p12(
      PKCS12_create(password.c_str(), "firma", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  if (!p12) return {};
  unsigned char* der = nullptr;
  // i2d_PKCS12 allocates the DER buffer itself, so it is copied into the string and released with
  // OPENSSL_free, the allocator it came from.
  int size = i2d_PKCS12(p12.get(), &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return out;
}

// --- Reading a ZIP without the code under test ---------------------------------------------------

std::uint32_t crcBitwise(const std::string& bytes) {
  // The ZIP CRC-32, computed one bit at a time: it starts from all ones, and the final inversion
  // gives the value stored in the archive.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Reads an unsigned little-endian integer of the given width (2 or 4 here) at an offset, walking
// from the last byte down; bytes 50 4B 05 06 give 0x06054b50. s.at throws std::out_of_range past
// the end.
std::uint32_t le(const std::string& s, size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<size_t>(i)));
  return v;
}

// Name -> content of a stored-entry archive, checked against its central directory and CRCs;
// empty when anything does not add up.
std::map<std::string, std::string> unzipStored(const std::string& zip) {
  std::map<std::string, std::string> out;
  // Assumes the archive has no comment, so the end-of-central-directory record is exactly the last
  // 22 bytes; anything shorter, or with another signature there, is not taken as an archive.
  if (zip.size() < 22 || le(zip, zip.size() - 22, 4) != 0x06054b50) return {};
  size_t end = zip.size() - 22;
  // The entry count sits at offset 10 of the end record and the start of the central directory at
  // offset 16.
  auto count = le(zip, end + 10, 2);
  size_t at = le(zip, end + 16, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each central entry must begin with its own signature; the field offsets below follow the
    // fixed 46-byte central header.
    if (le(zip, at, 4) != 0x02014b50) return {};
    auto method = le(zip, at + 10, 2);
    auto crc = le(zip, at + 16, 4);
    auto size = le(zip, at + 20, 4);
    auto nameSize = le(zip, at + 28, 2);
    auto extra = le(zip, at + 30, 2);
    auto comment = le(zip, at + 32, 2);
    size_t local = le(zip, at + 42, 4);
    auto name = zip.substr(at + 46, nameSize);
    // Only stored entries (method 0) are accepted, and the local header the central entry points
    // at must carry its signature.
    if (method != 0 || le(zip, local, 4) != 0x04034b50) return {};
    // The data starts after the 30-byte local header plus the local name and extra lengths, which
    // may differ from the central ones; the size comes from the central entry.
    auto data = zip.substr(local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2), size);
    // A single CRC mismatch voids the whole result, so a test sees an empty map rather than
    // partial content.
    if (crcBitwise(data) != crc) return {};
    out[name] = data;
    // Moves past this entry's header, name, extra field and comment to the next central entry.
    at += 46 + nameSize + extra + comment;
  }
  return out;
}

// --- Fixture -------------------------------------------------------------------------------------

struct CompanyTest : ::testing::Test {
  // Registers the company operations into a fresh sandbox for each test.
  testing::TestSandbox sandbox{sandboxParts(registerCompanyOperations)};
  // Session tokens for the demo owner on the main branch and on the north branch, the demo
  // administrator and cashier, and the second company's owner.
  std::string owner, admin, cashier, ownerNorth, other;

  CompanyTest() {
    sandbox.exec(kOtherCompanySql);
    // These tests upload and check credentials from scratch: no demo certificate.
    sandbox.exec("DELETE FROM location_credentials");
    // User 9 becomes owner of company 2, so a real session exists on the other side of every
    // isolation check.
    sandbox.exec(
        "INSERT INTO users(id, username, email, password_hash, name) VALUES (9, 'otro', 'otro@x.test', '', 'Otro');"
        "INSERT INTO company_users(user_id, idempresa, roleid, is_owner) VALUES (9, 2, 7, 1);");
    owner = sandbox.signIn(demo::kOwnerUserId, demo::kCompanyId, demo::kMainBranchId);
    // Same owner, signed in on the north branch; the refusal to delete the branch one is working
    // in needs this session.
    ownerNorth = sandbox.signIn(demo::kOwnerUserId, demo::kCompanyId, demo::kNorthBranchId);
    admin = sandbox.signIn(demo::kAdminUserId, demo::kCompanyId, demo::kMainBranchId);
    cashier = sandbox.signIn(demo::kCashierUserId, demo::kCompanyId, demo::kMainBranchId);
    other = sandbox.signIn(9, kOtherCompany, kOtherBranch);
  }

  // Reads the counter straight from the companies row, independent of any answer, so a test can
  // compare both.
  std::int64_t version(std::int64_t company = demo::kCompanyId) {
    return sandbox.one("SELECT config_version FROM companies WHERE id = " + std::to_string(company))["config_version"];
  }
  httplib::Result upload(const std::string& token, const std::string& type, const std::string& bytes,
                         const std::string& filename, const std::string& password = "") {
    // The file part always carries a generic content type, so any check on the upload has to look
    // at the bytes, not the declared type.
    httplib::MultipartFormDataItems items{{"file", bytes, filename, "application/octet-stream"},
                                          {"type", type, "", ""}};
    // No password part is sent when none is given; this is how a test reaches the fallback to the
    // stored certificate password.
    if (!password.empty()) items.push_back({"password", password, "", ""});
    return sandbox.postMultipart("/settings_upload", token, items);
  }
  // Returns only the data object of GET /settings; an empty loc sends no parameter, so the
  // session's own branch is read.
  Json settings(const std::string& token, const std::string& loc = "") {
    return json(
        sandbox.get("/settings", token, loc.empty() ? httplib::Params{} : httplib::Params{{"loc", loc}}))["data"];
  }
};

// Five distinct values, so a plain substring search of any answer body finds a leak and the
// failure names the field.
const httplib::Params kSecrets{{"clavesol", "SolSecreta1"},
                               {"password_pfx", "PfxSecreta2"},
                               {"gre_client_secret", "GreSecreto3"},
                               {"gre_password", "GreClave4"},
                               {"decolecta_token", "TokenDecolecta5"}};

}  // namespace

// --- Settings ------------------------------------------------------------------------------------

TEST_F(CompanyTest, SettingsSaveStoresSecretsButNoAnswerCarriesThem) {
  // Secrets plus plain fields, with a business description of exactly 500 characters; the refusals
  // test shows that 501 fails.
  httplib::Params form = kSecrets;
  form.insert({{"loc", "1"},
               {"usuariosol", "MODDATOS"},
               {"gre_client_id", "0f8b9c3e-1a2b-4c5d-8e9f-a1b2c3d4e5f6"},
               {"gre_username", "20999123458MODDATOS"},
               {"business_description", std::string(500, 'x')}});
  auto saved = sandbox.post("/settings", owner, form);
  ASSERT_EQ(statusOf(saved), 200) << messageOf(saved);
  EXPECT_EQ(messageOf(saved), "Configuración de la empresa guardada con éxito");

  // Read from the tables directly: the SOL, certificate and GRE secrets are stored per branch, and
  // the lookup token on the company row.
  auto stored = sandbox.one(
      "SELECT k.*, c.lookup_token FROM location_credentials k, companies c WHERE k.loc_id = 1 AND c.id = 1");
  EXPECT_EQ(stored["clavesol"], "SolSecreta1");
  EXPECT_EQ(stored["certificate_password"], "PfxSecreta2");
  EXPECT_EQ(stored["gre_client_secret"], "GreSecreto3");
  EXPECT_EQ(stored["gre_password"], "GreClave4");
  EXPECT_EQ(stored["lookup_token"], "TokenDecolecta5");

  // Not in any read, nor in the save's own answer.
  std::vector<std::string> answers{saved->body, sandbox.get("/settings", owner, {{"loc", "1"}})->body,
                                   sandbox.get("/system_config", owner)->body};
  // Searches the raw bodies, so a secret leaking under any key, at any depth, fails the test.
  for (const auto& answer : answers)
    for (const auto& [field, secret] : kSecrets) EXPECT_EQ(answer.find(secret), std::string::npos) << field;
  auto data = settings(owner, "1");
  EXPECT_EQ(data["location"]["usuariosol"], "MODDATOS");
  EXPECT_EQ(data["location"]["has_clavesol"], true);
  EXPECT_EQ(data["location"]["has_password"], true);
  // The secret's field is still present in the answer but blank, next to its has_ flag.
  EXPECT_EQ(data["location"]["clavesol"], "");
  EXPECT_EQ(data["gre_config"]["client_id"], "0f8b9c3e-1a2b-4c5d-8e9f-a1b2c3d4e5f6");
  EXPECT_EQ(data["gre_config"]["has_client_secret"], true);
  EXPECT_EQ(data["gre_config"]["has_password"], true);
  EXPECT_EQ(data["system"]["has_decolecta_token"], true);
  // The other branch has nothing stored.
  EXPECT_EQ(settings(owner, "2")["location"]["has_clavesol"], false);
}

TEST_F(CompanyTest, BlankSecretKeepsTheStoredOneAndAValueReplacesIt) {
  // All five secrets are saved first, so the blank second save has something to keep.
  ASSERT_EQ(statusOf(sandbox.post("/settings", owner, kSecrets)), 200);
  // The form comes back with the secrets masked: blank or spaces.
  auto again = sandbox.post("/settings", owner,
                            {{"clavesol", ""},
                             {"password_pfx", "   "},
                             {"gre_client_secret", ""},
                             {"gre_password", ""},
                             {"decolecta_token", ""},
                             {"phone", "01 4440000"}});
  ASSERT_EQ(statusOf(again), 200) << messageOf(again);
  // Empty strings and the all-space certificate password both counted as blank, so every stored
  // value is unchanged.
  auto kept = sandbox.one(
      "SELECT k.*, c.lookup_token FROM location_credentials k, companies c WHERE k.loc_id = 1 AND c.id = 1");
  EXPECT_EQ(kept["clavesol"], "SolSecreta1");
  EXPECT_EQ(kept["certificate_password"], "PfxSecreta2");
  EXPECT_EQ(kept["gre_client_secret"], "GreSecreto3");
  EXPECT_EQ(kept["gre_password"], "GreClave4");
  EXPECT_EQ(kept["lookup_token"], "TokenDecolecta5");

  // A non-blank value overwrites; the other four secrets are not sent at all here.
  ASSERT_EQ(statusOf(sandbox.post("/settings", owner, {{"clavesol", "Nueva123"}})), 200);
  EXPECT_EQ(sandbox.one("SELECT clavesol FROM location_credentials WHERE loc_id = 1")["clavesol"], "Nueva123");
}

TEST_F(CompanyTest, SavedIdentityAndAddressReadBackAndTheMainBranchSetsTheFiscalAddress) {
  // The idempresa field in the form is ignored; the session's company is the one written.
  auto saved = sandbox.post("/settings", owner,
                            {{"cname", "Comercial Don Lucho E.I.R.L."},
                             {"ncomercial", "Minimarket Don Lucho"},
                             {"address", "Av. Larco 345"},
                             {"ubigeo", "150122"},
                             {"city", "Miraflores"},
                             {"website", "https://donlucho.test"},
                             {"idempresa", "2"}});  // never trusted
  ASSERT_EQ(statusOf(saved), 200) << messageOf(saved);
  auto data = settings(owner);
  EXPECT_EQ(data["system"]["cname"], "Comercial Don Lucho E.I.R.L.");
  EXPECT_EQ(data["location"]["ncomercial"], "Minimarket Don Lucho");
  EXPECT_EQ(data["location"]["address"], "Av. Larco 345");
  // The district comes back in upper case, unlike the city as sent.
  EXPECT_EQ(data["location"]["distrito"], "MIRAFLORES");
  EXPECT_EQ(data["location"]["website"], "https://donlucho.test");
  // No loc is sent, so this saved the session's main branch, which also copies its address and
  // ubigeo into the company's fiscal columns.
  EXPECT_EQ(sandbox.one("SELECT direccion, ubigeo FROM companies WHERE id = 1"),
            Json({{"direccion", "Av. Larco 345"}, {"ubigeo", "150122"}}));
  // Company 2 is untouched despite the idempresa sent in the form.
  EXPECT_EQ(sandbox.one("SELECT razon_social FROM companies WHERE id = 2")["razon_social"], "Otra Empresa S.A.C.");

  // A secondary branch keeps its own address; the company's fiscal address does not move.
  ASSERT_EQ(statusOf(sandbox.post("/settings", owner, {{"loc", "2"}, {"address", "Av. Izaguirre 900"}})), 200);
  EXPECT_EQ(settings(owner, "2")["location"]["address"], "Av. Izaguirre 900");
  // Still the main branch's address: saving a secondary branch leaves the fiscal address alone.
  EXPECT_EQ(sandbox.one("SELECT direccion FROM companies WHERE id = 1")["direccion"], "Av. Larco 345");
}

TEST_F(CompanyTest, ASaveKeepsEveryFieldItIsNotSent) {
  // Every column is first filled with a known value, so a stray overwrite with a blank or a
  // default would show up.
  httplib::Params full = kSecrets;
  full.insert({{"cname", "Comercial Don Lucho E.I.R.L."},
               {"ncomercial", "Minimarket Don Lucho"},
               {"email", "sede@donlucho.test"},
               {"website", "donlucho.pe"},
               {"phone", "01 4281530"},
               {"phone_secondary", "999 888 777"},
               {"business_description", "Abarrotes"},
               {"address", "Av. Larco 345"},
               {"city", "Miraflores"},
               {"region", "Lima"},
               {"country", "PERÚ"},
               {"ubigeo", "150122"},
               {"codigosunat", "50161509"},
               {"modo_igv", "10"},
               {"taxid", "10"},
               {"cash_mode", "1"},
               {"cash_master", "103"},
               {"usuariosol", "MODDATOS"},
               {"gre_client_id", "gre-1"},
               {"gre_username", "20999123458MODDATOS"}});
  ASSERT_EQ(statusOf(sandbox.post("/settings", owner, full)), 200);
  // Snapshot of the four rows a settings save can write. It is taken fresh for each case, so each
  // case starts from the state the previous one left.
  auto stored = [&] {
    auto company = sandbox.one("SELECT * FROM companies WHERE id = 1");
    company.erase("config_version");  // moves with the configuration (tested on its own)
    return Json{{"companies", company},
                {"locations", sandbox.one("SELECT * FROM locations WHERE id = 1")},
                {"location_credentials", sandbox.one("SELECT * FROM location_credentials WHERE loc_id = 1")},
                {"company_tax_defaults", sandbox.one("SELECT * FROM company_tax_defaults WHERE idempresa = 1")}};
  };

  // One field at a time: its column changes, nothing else does.
  struct Case {
    const char* field;
    const char* value;
    const char* table;
    const char* column;
    Json want;
  };
  // Each case expects exactly one column to change. cash_master comes back as an integer, and a
  // blank business description clears the column, where a blank secret would keep it.
  const Case cases[] = {
      {"ncomercial", "Bodega Lucho", "companies", "ncomercial", "Bodega Lucho"},
      {"website", "otra.pe", "locations", "website", "otra.pe"},
      {"business_description", "", "locations", "business_description", ""},  // cleared when sent blank
      {"cash_master", "102", "locations", "cash_master", 102},
      {"usuariosol", "OTROUSER", "location_credentials", "usuariosol", "OTROUSER"},
      {"gre_client_id", "gre-2", "location_credentials", "gre_client_id", "gre-2"},
      {"clavesol", "Nueva123", "location_credentials", "clavesol", "Nueva123"},
      {"codigosunat", "10101501", "company_tax_defaults", "codigosunat", "10101501"},
  };
  for (const auto& c : cases) {
    auto want = stored();
    want[c.table][c.column] = c.want;
    // Only loc and the one field are posted; every other column must still equal the snapshot.
    auto saved = sandbox.post("/settings", owner, {{"loc", "1"}, {c.field, c.value}});
    ASSERT_EQ(statusOf(saved), 200) << c.field << ": " << messageOf(saved);
    EXPECT_EQ(stored(), want) << c.field;
  }
}

TEST_F(CompanyTest, TaxDefaultsAreStoredAsOneOfTheThreeCompanyTreatments) {
  struct Case {
    const char* modoIgv;
    const char* taxid;
    const char* affectation;
    const char* rate;
  };
  // Worked cases: rate 12 is not kept and becomes 18, '18%' loses its sign, modes 20 and 30 force
  // rate 0, and mode 40 becomes 10 with rate 18, or 20 with rate 0 when 0 is sent.
  for (auto c : {Case{"10", "18", "10", "18"}, Case{"10", "10", "10", "10"}, Case{"10", "12", "10", "18"},
                 Case{"10", "18%", "10", "18"}, Case{"20", "18", "20", "0"}, Case{"30", "18", "30", "0"},
                 Case{"40", "18", "10", "18"}, Case{"40", "0", "20", "0"}}) {
    // Each save overwrites the previous case, and the result is read through the cashier's
    // system_config.
    auto saved = sandbox.post("/settings", owner, {{"modo_igv", c.modoIgv}, {"taxid", c.taxid}});
    ASSERT_EQ(statusOf(saved), 200) << messageOf(saved);
    auto config = json(sandbox.get("/system_config", cashier))["data"];
    EXPECT_EQ(config["modo_igv"], c.affectation) << c.modoIgv << " " << c.taxid;
    EXPECT_EQ(config["taxid"], c.rate) << c.modoIgv << " " << c.taxid;
    // Prices are read as tax-inclusive in every case.
    EXPECT_EQ(config["precio_igv"], "inclusive");
  }
}

TEST_F(CompanyTest, RetentionConfigIsTheCallersCompanysWhateverItAsksFor) {
  // Always asks for company 1, so the second company's answers prove the parameter gives way to
  // the session's company.
  auto config = [&](const std::string& token) {
    return json(sandbox.get("/retencion_config", token, {{"idempresa", "1"}}))["data"]["data"];
  };
  // The demo company collects perception, so the payment dialog offers it on a fresh machine.
  EXPECT_EQ(config(cashier), Json({{"es_agente_percepcion", 1}, {"tasa_percepcion", 2}, {"tasa_retencion", 3}}));
  // Any other company starts without perception and with the general rates, and never reads the demo's.
  EXPECT_EQ(config(other), Json({{"es_agente_percepcion", 0}, {"tasa_percepcion", 2}, {"tasa_retencion", 3}}));
  // Stored per company; a rate with decimals stays a number.
  sandbox.exec(
      "UPDATE company_tax_defaults SET es_agente_percepcion = 1, tasa_percepcion = '0.5', tasa_retencion = '6'"
      " WHERE idempresa = 2");
  // The text values '0.5' and '6' come back as the JSON numbers 0.5 and 6.
  EXPECT_EQ(config(other), Json({{"es_agente_percepcion", 1}, {"tasa_percepcion", 0.5}, {"tasa_retencion", 6}}));
  // Company 1's rate is unchanged by company 2's update.
  EXPECT_EQ(config(cashier)["tasa_percepcion"], 2);
}

TEST_F(CompanyTest, SettingsRefusalsChangeNothing) {
  // One character over the 500 limit.
  std::string tooLong(501, 'a');
  struct Case {
    httplib::Params form;
    int status;
    const char* message;
  };
  // 20999888772 is the second company's RUC, so it is refused as a duplicate (409) rather than as
  // invalid. modo 1 is refused because the fixture cleared the certificate and SOL credentials.
  const Case cases[] = {
      {{{"email", "no-es-correo"}}, 422, "Ingresa un correo electrónico válido"},
      {{{"ubigeo", "15012"}}, 422, "El ubigeo debe tener 6 dígitos"},
      {{{"business_description", tooLong}}, 422, "La descripción del negocio admite como máximo 500 caracteres"},
      {{{"ruc", "20123456789"}}, 422, "RUC inválido"},
      {{{"ruc", "20999888772"}}, 409, "Ya existe una empresa registrada con este RUC"},
      {{{"cname", ""}}, 422, "La razón social es requerida"},
      {{{"modo", "2"}}, 422, "Modo SUNAT inválido"},
      {{{"modo", "1"}}, 422, "Para pasar a producción carga el certificado digital y las credenciales SOL de la sede"},
      {{{"gre_username", "MODDATOS"}}, 422, "El usuario GRE debe ser el RUC seguido del usuario SOL"},
      {{{"cash_mode", "1"}}, 422, "Elige el encargado de caja para el modo caja compartida"},
      {{{"cash_mode", "1"}, {"cash_master", std::to_string(kOtherEmployee)}},
       422,
       "El encargado de caja no es un empleado de la empresa"},
      {{{"loc", std::to_string(kOtherBranch)}}, 404, "Sucursal no encontrada"},
  };
  // Snapshot of company 1's row crossed with every location and tax-defaults row, compared again
  // after all the refusals.
  auto before = sandbox.rows("SELECT * FROM companies, locations, company_tax_defaults WHERE companies.id = 1");
  for (const auto& c : cases) {
    httplib::Params form = c.form;
    // The phone is valid, so a partial write before a refusal would show up in the snapshot.
    form.insert({"phone", "099 999 999"});  // a valid change that must roll back with the refusal
    auto got = sandbox.post("/settings", owner, form);
    EXPECT_EQ(statusOf(got), c.status) << c.message;
    EXPECT_EQ(messageOf(got), c.message);
  }
  EXPECT_EQ(sandbox.rows("SELECT * FROM companies, locations, company_tax_defaults WHERE companies.id = 1"), before);
  // No refused save raised the configuration version.
  EXPECT_EQ(version(), 0);
  // 500 characters pass whatever their bytes ("ñ" is two).
  std::string enes;
  // Each ñ takes two UTF-8 bytes, so this is 1000 bytes but 500 characters, and it passes: the
  // limit counts characters.
  for (int i = 0; i < 500; ++i) enes += "ñ";
  EXPECT_EQ(statusOf(sandbox.post("/settings", owner, {{"business_description", enes}})), 200);
}

TEST_F(CompanyTest, WhoMaySeeAndChangeTheSettings) {
  EXPECT_EQ(statusOf(sandbox.get("/system_config", cashier)), 200);  // every seller reads the tax defaults
  ASSERT_EQ(statusOf(sandbox.post("/settings", owner, {{"usuariosol", "MODDATOS"}, {"gre_client_id", "abc"}})), 200);
  // The cashier's view keeps the identity but drops every credential field and flag, and the GRE
  // block is an empty object.
  auto seen = settings(cashier);
  EXPECT_EQ(seen["system"]["ruc"], demo::kCompanyRuc);  // reports read the identity
  EXPECT_FALSE(seen["location"].contains("usuariosol"));
  EXPECT_FALSE(seen["location"].contains("has_clavesol"));
  EXPECT_EQ(seen["gre_config"], Json::object());
  EXPECT_EQ(statusOf(sandbox.post("/settings", cashier, {{"phone", "1"}})), 403);
  EXPECT_EQ(statusOf(upload(cashier, "logo", kPng, "logo.png")), 403);
  // An administrator may save the settings.
  EXPECT_EQ(statusOf(sandbox.post("/settings", admin, {{"phone", "1"}})), 200);
  // Another company's branch answers not found rather than forbidden.
  EXPECT_EQ(statusOf(sandbox.get("/settings", owner, {{"loc", std::to_string(kOtherBranch)}})), 404);
  EXPECT_EQ(statusOf(sandbox.get("/system_config", owner, {{"loc", std::to_string(kOtherBranch)}})), 404);
  // No token at all.
  EXPECT_EQ(statusOf(sandbox.get("/settings")), 401);
}

// --- Configuration version -----------------------------------------------------------------------

TEST_F(CompanyTest, ConfigVersionMovesOnlyWhenTheConfigurationChanges) {
  // Reads the version as a seller sees it, through system_config.
  auto configVersion = [&] {
    return json(sandbox.get("/system_config", cashier))["data"]["config_version"].get<int>();
  };
  EXPECT_EQ(configVersion(), 0);
  // The form sent back as it was loaded changes nothing.
  EXPECT_EQ(json(sandbox.post("/settings", owner,
                              {{"loc", "2"}, {"phone", "01 5234410"}, {"clavesol", ""}}))["config_version"],
            0);

  // First real change, from 0 to 1, and the save's own answer already carries it.
  auto saved = json(sandbox.post("/settings", owner, {{"modo_igv", "20"}}));
  EXPECT_EQ(saved["config_version"], 1);
  EXPECT_EQ(configVersion(), 1);
  // The same values again: nothing to reload.
  EXPECT_EQ(json(sandbox.post("/settings", owner, {{"modo_igv", "20"}}))["config_version"], 1);
  // A secret change counts: the service signs with it.
  EXPECT_EQ(json(sandbox.post("/settings", owner, {{"clavesol", "Otra1"}}))["config_version"], 2);

  // Series, branch and logo writes each raise the version by one: 2 becomes 3, then 4, then 5.
  EXPECT_EQ(statusOf(sandbox.post("/series_crud", owner, {{"idtipocomprobante", "B"}, {"serie", "B009"}})), 200);
  EXPECT_EQ(configVersion(), 3);
  EXPECT_EQ(statusOf(sandbox.post("/locations", owner, {{"ncomercial", "Sede Sur"}})), 200);
  EXPECT_EQ(configVersion(), 4);
  EXPECT_EQ(statusOf(upload(owner, "logo", kPng, "logo.png")), 200);
  EXPECT_EQ(configVersion(), 5);

  // Refused writes and sales plans leave it, and other companies keep their own.
  EXPECT_EQ(statusOf(sandbox.post("/series_crud", owner, {{"idtipocomprobante", "B"}, {"serie", "B009"}})), 409);
  // The repeated B009 above was refused with 409, and this sales plan saves; neither moves the
  // version from 5.
  Json plan = {{"period_type", "mensual"}, {"year", 2026}, {"period_number", 1}, {"global_plan", 100}};
  EXPECT_EQ(statusOf(sandbox.postJson("/sales_plans_save", owner, plan)), 200);
  EXPECT_EQ(configVersion(), 5);
  EXPECT_EQ(version(kOtherCompany), 0);
}

// --- Series --------------------------------------------------------------------------------------

TEST_F(CompanyTest, SeriesAreCreatedUpperCaseOncePerCompany) {
  // A lower-case type and series are sent on branch 2; both are stored in upper case.
  auto created = sandbox.post("/series_crud", owner, {{"idtipocomprobante", "f"}, {"serie", "f003"}, {"loc", "2"}});
  ASSERT_EQ(statusOf(created), 200) << messageOf(created);
  EXPECT_EQ(messageOf(created), "Serie creada con éxito");
  auto listed = json(sandbox.get("/series_crud", owner, {{"loc", "2"}}))["data"];
  auto found = std::find_if(listed.begin(), listed.end(), [](const Json& s) { return s["serie"] == "F003"; });
  ASSERT_NE(found, listed.end());
  EXPECT_EQ((*found)["idtipocomprobante"], "F");
  EXPECT_EQ((*found)["estado"], 1);
  EXPECT_EQ((*found)["loc"], 2);
  // Main branch's list does not show it.
  for (const auto& s : json(sandbox.get("/series_crud", owner))["data"]) EXPECT_NE(s["serie"], "F003");

  // F001 belongs to the main branch, B002 to the north one; the other company's F900 is its own.
  for (const char* taken : {"F001", "F003"}) {
    // F003 lives on branch 2, yet it is still taken when asked for on branch 1, so a series name
    // is unique within the whole company.
    auto again = sandbox.post("/series_crud", owner, {{"idtipocomprobante", "F"}, {"serie", taken}, {"loc", "1"}});
    EXPECT_EQ(statusOf(again), 409) << taken;
    EXPECT_EQ(messageOf(again), std::string("La serie ") + taken + " ya existe");
  }
  // F900 exists only in company 2, so company 1 may create its own.
  EXPECT_EQ(statusOf(sandbox.post("/series_crud", owner, {{"idtipocomprobante", "F"}, {"serie", "F900"}})), 200);
  // A branch of another company answers not found.
  EXPECT_EQ(
      statusOf(sandbox.post("/series_crud", owner,
                            {{"idtipocomprobante", "F"}, {"serie", "F004"}, {"loc", std::to_string(kOtherBranch)}})),
      404);
}

TEST_F(CompanyTest, SeriesShapeFollowsTheDocumentType) {
  struct Case {
    const char* type;
    const char* serie;
    const char* refusal;  // nullptr: accepted
  };
  // The prefix is checked before the length, since B011 has a valid length yet gets the prefix
  // message. Any series that is not exactly four letters or digits is refused, and so is an
  // unknown type.
  for (auto c : {Case{"F", "F010", nullptr}, Case{"B", "B010", nullptr}, Case{"C", "FC01", nullptr},
                 Case{"C", "BC01", nullptr}, Case{"D", "BD01", nullptr}, Case{"T", "T010", nullptr},
                 Case{"N", "NV01", nullptr}, Case{"F", "B011", "Una serie de factura empieza con F (F001)"},
                 Case{"C", "NC01", "Una serie de nota de crédito empieza con F o B (FC01, BC01)"},
                 Case{"T", "G001", "Una serie de guía de remisión empieza con T (T001)"},
                 Case{"F", "F01", "La serie debe tener 4 caracteres alfanuméricos"},
                 Case{"F", "F0012", "La serie debe tener 4 caracteres alfanuméricos"},
                 Case{"F", "F-01", "La serie debe tener 4 caracteres alfanuméricos"},
                 Case{"X", "X001", "Tipo de comprobante inválido"}}) {
    // Every accepted case creates a series; all the names differ, so no duplicate refusal gets in
    // the way.
    auto got = sandbox.post("/series_crud", owner, {{"idtipocomprobante", c.type}, {"serie", c.serie}});
    if (c.refusal) {
      EXPECT_EQ(statusOf(got), 422) << c.serie;
      EXPECT_EQ(messageOf(got), c.refusal);
    } else {
      EXPECT_EQ(statusOf(got), 200) << c.serie << " " << messageOf(got);
    }
  }
}

TEST_F(CompanyTest, SeriesToggleRenameAndDelete) {
  // Looks the id up by name across all companies; the names used here occur once in the seed.
  auto id = [&](const char* serie) {
    return std::to_string(
        sandbox.one(std::string("SELECT id FROM series WHERE serie = '") + serie + "'")["id"].get<int>());
  };
  // A PUT with only id and estado toggles the active flag; the message and the returned data
  // follow the new state.
  auto off = sandbox.put("/series_crud", owner, {{"id", id("N001")}, {"estado", "0"}});
  ASSERT_EQ(statusOf(off), 200) << messageOf(off);
  EXPECT_EQ(messageOf(off), "Serie desactivada");
  EXPECT_EQ(json(off)["data"]["estado"], 0);
  EXPECT_EQ(messageOf(sandbox.put("/series_crud", owner, {{"id", id("N001")}, {"estado", "1"}})), "Serie activada");

  // A PUT with type and series renames the series, upper-casing the name.
  auto renamed =
      sandbox.put("/series_crud", owner, {{"id", id("N001")}, {"idtipocomprobante", "N"}, {"serie", "nv01"}});
  EXPECT_EQ(messageOf(renamed), "Serie actualizada con éxito");
  EXPECT_EQ(json(renamed)["data"]["serie"], "NV01");
  // Renaming onto an existing name (B001) is a conflict.
  EXPECT_EQ(
      statusOf(sandbox.put("/series_crud", owner, {{"id", id("NV01")}, {"idtipocomprobante", "N"}, {"serie", "B001"}})),
      409);

  // Once a number is given, the series keeps its name and cannot go.
  sandbox.exec("UPDATE series SET correlativo = 12 WHERE serie = 'B001'");
  // With correlativo 12, renaming and deleting are refused, but deactivating is still allowed.
  EXPECT_EQ(
      statusOf(sandbox.put("/series_crud", owner, {{"id", id("B001")}, {"idtipocomprobante", "B"}, {"serie", "B020"}})),
      409);
  EXPECT_EQ(statusOf(sandbox.del("/series_crud", owner, {{"id", id("B001")}})), 409);
  EXPECT_EQ(statusOf(sandbox.put("/series_crud", owner, {{"id", id("B001")}, {"estado", "0"}})), 200);

  // T001 has no numbers given, so its row is removed rather than deactivated.
  auto removed = sandbox.del("/series_crud", owner, {{"id", id("T001")}});
  EXPECT_EQ(messageOf(removed), "Serie eliminada");
  EXPECT_TRUE(sandbox.rows("SELECT 1 FROM series WHERE serie = 'T001'").empty());

  // The other company's series cannot be reached, and a cashier edits none.
  EXPECT_EQ(statusOf(sandbox.put("/series_crud", owner, {{"id", std::to_string(kOtherSeries)}, {"estado", "0"}})), 404);
  EXPECT_EQ(statusOf(sandbox.del("/series_crud", owner, {{"id", std::to_string(kOtherSeries)}})), 404);
  // The refused PUT left company 2's series active.
  EXPECT_EQ(sandbox.one("SELECT active FROM series WHERE id = 200")["active"], 1);
  EXPECT_EQ(statusOf(sandbox.put("/series_crud", cashier, {{"id", id("N002")}, {"estado", "0"}})), 403);
  // Cashiers may list series but not change them.
  EXPECT_EQ(statusOf(sandbox.get("/series_crud", cashier)), 200);
}

// --- Branches ------------------------------------------------------------------------------------

TEST_F(CompanyTest, BranchesAreCreatedWithTheNextCodeAndReadBackWithTheCompanyData) {
  // An administrator creates the branch; the company name and RUC in the form are ignored.
  auto created = sandbox.post("/locations", admin,
                              {{"ncomercial", "Sede Sur"},
                               {"taxid", "10%"},
                               {"address", "Av. Pachacútec 1200"},
                               {"cash_mode", "1"},
                               {"cash_master", "103"},
                               {"cname", "Otra Razón"},  // the head office's, whatever is sent
                               {"ruc", "20999888772"}});
  ASSERT_EQ(statusOf(created), 200) << messageOf(created);
  EXPECT_EQ(messageOf(created), "Sucursal creada");
  auto branch = json(created)["data"];
  EXPECT_EQ(branch["ncomercial"], "Sede Sur");
  // The next code after 0000 (main) and 0001 (north).
  EXPECT_EQ(branch["codlocal"], "0002");
  // '10%' is stored as '10'.
  EXPECT_EQ(branch["taxid"], "10");
  // The country defaults to Peru when none is sent.
  EXPECT_EQ(branch["country"], "Peru");
  EXPECT_EQ(branch["cash_mode"], 1);
  EXPECT_EQ(branch["cash_master"], 103);
  // The cash master's username is joined in from employee 103.
  EXPECT_EQ(branch["cash_master_username"], "cajero");
  EXPECT_EQ(branch["cname"], "Comercial Don Lucho S.A.C.");
  EXPECT_EQ(branch["empresa_ruc"], demo::kCompanyRuc);
  auto id = std::to_string(branch["id"].get<int>());
  // It can hold stock, and the administrator who opened it may work there.
  EXPECT_EQ(sandbox.rows("SELECT 1 FROM warehouses WHERE loc_id = " + id).size(), 1u);
  EXPECT_EQ(sandbox.rows("SELECT 1 FROM user_locations WHERE user_id = 2 AND loc_id = " + id).size(), 1u);

  // idempresa 1 is the session's company, so it is accepted; the main branch, code 0000, lists
  // first.
  auto listed = json(sandbox.get("/locations", owner, {{"idempresa", "1"}}))["data"];
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["codlocal"], "0000");
  // The second company sees only its own branch.
  EXPECT_EQ(json(sandbox.get("/locations", other))["data"].size(), 1u);
  // Asking for another company's branches is forbidden outright, unlike retencion_config, which
  // ignores the parameter.
  EXPECT_EQ(statusOf(sandbox.get("/locations", owner, {{"idempresa", "2"}})), 403);
}

TEST_F(CompanyTest, BranchRefusals) {
  struct Case {
    httplib::Params form;
    int status;
    const char* message;
  };
  // Refused: codes held by existing branches (0001 is the north one, 0000 belongs to the main
  // one), codes over ten characters, rates over 100, and employees of another company.
  const Case cases[] = {
      {{{"ncomercial", ""}}, 422, "El nombre del establecimiento es requerido"},
      {{{"ncomercial", "X"}, {"codlocal", "0001"}}, 409, "El código SUNAT 0001 ya es de la sucursal Sede Norte"},
      {{{"ncomercial", "X"}, {"codlocal", "0000"}}, 422, "El código SUNAT 0000 es de la sede principal"},
      {{{"ncomercial", "X"}, {"codlocal", "12345678901"}},
       422,
       "El código SUNAT del establecimiento admite hasta 10 letras o dígitos"},
      {{{"ncomercial", "X"}, {"taxid", "120"}}, 422, "El IGV debe ser un porcentaje entre 0 y 100"},
      {{{"ncomercial", "X"}, {"cash_mode", "1"}, {"cash_master", std::to_string(kOtherEmployee)}},
       422,
       "El encargado de caja no es un empleado de la empresa"},
  };
  for (const auto& c : cases) {
    auto got = sandbox.post("/locations", owner, c.form);
    EXPECT_EQ(statusOf(got), c.status) << c.message;
    EXPECT_EQ(messageOf(got), c.message);
  }
  // Still only the two seeded branches, so no refused create left a row behind.
  EXPECT_EQ(sandbox.rows("SELECT 1 FROM locations WHERE idempresa = 1").size(), 2u);
  EXPECT_EQ(statusOf(sandbox.post("/locations", cashier, {{"ncomercial", "X"}})), 403);
  // The main branch's code cannot move from 0000.
  auto main = sandbox.put("/locations", owner, {{"id", "1"}, {"codlocal", "0003"}});
  EXPECT_EQ(messageOf(main), "La sede principal usa el código SUNAT 0000");
}

TEST_F(CompanyTest, BranchEditsAndDeletesStayInsideTheCompany) {
  // Only the name and the phone are sent; the answer shows the name under 'name' and the code left
  // untouched.
  auto edited =
      sandbox.put("/locations", owner, {{"id", "2"}, {"ncomercial", "Sede Los Olivos"}, {"phone", "01 5550000"}});
  ASSERT_EQ(statusOf(edited), 200) << messageOf(edited);
  EXPECT_EQ(messageOf(edited), "Sucursal actualizada");
  EXPECT_EQ(json(edited)["data"]["name"], "Sede Los Olivos");
  EXPECT_EQ(json(edited)["data"]["codlocal"], "0001");  // untouched fields stay

  auto foreign = std::to_string(kOtherBranch);
  // Edits and deletes of a branch of another company both answer 404, and its name stays the same.
  EXPECT_EQ(statusOf(sandbox.put("/locations", owner, {{"id", foreign}, {"ncomercial", "Mía"}})), 404);
  EXPECT_EQ(statusOf(sandbox.del("/locations", owner, {{"id", foreign}})), 404);
  EXPECT_EQ(sandbox.one("SELECT name FROM locations WHERE id = 20")["name"], "Sede Otra");

  // Deletion refusals are reached in order: main branch, the branch of the caller's session, stock
  // in its warehouses, then issued documents.
  EXPECT_EQ(messageOf(sandbox.del("/locations", owner, {{"id", "1"}})), "No se puede eliminar la sede principal");
  EXPECT_EQ(messageOf(sandbox.del("/locations", ownerNorth, {{"id", "2"}})),
            "No puedes eliminar la sede en la que estás trabajando");
  EXPECT_EQ(messageOf(sandbox.del("/locations", owner, {{"id", "2"}})),
            "La sucursal tiene stock en sus almacenes; transfiérelo antes de eliminarla");
  // Clearing the stock gets past that check; a series correlativo above zero then counts as issued
  // documents.
  sandbox.exec("DELETE FROM product_stock WHERE warehouse_id = 2");  // stock moved elsewhere
  sandbox.exec("UPDATE series SET correlativo = 3 WHERE serie = 'B002'");
  EXPECT_EQ(messageOf(sandbox.del("/locations", owner, {{"id", "2"}})),
            "La sucursal tiene comprobantes emitidos; no se puede eliminar");
  // With the counter back at zero the delete goes through, and the branch's series go with it.
  sandbox.exec("UPDATE series SET correlativo = 0 WHERE serie = 'B002'");
  auto removed = sandbox.del("/locations", owner, {{"id", "2"}});
  EXPECT_EQ(messageOf(removed), "Sucursal eliminada");
  EXPECT_TRUE(sandbox.rows("SELECT 1 FROM locations WHERE id = 2").empty());
  EXPECT_TRUE(sandbox.rows("SELECT 1 FROM series WHERE loc_id = 2").empty());
}

// --- Files ---------------------------------------------------------------------------------------

TEST_F(CompanyTest, LogoMustBeAnImageAndIsServedBackUnderAGeneratedName) {
  // The contents decide, not the names: plain text, an SVG holding a script and a PDF named .jpg
  // are all refused with 415.
  for (auto [bytes, name] : {std::pair<std::string, std::string>{"hola, no soy una imagen", "logo.png"},
                             {"<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>", "logo.svg"},
                             {"%PDF-1.7\n", "logo.jpg"}}) {
    auto refused = upload(owner, "logo", bytes, name);
    EXPECT_EQ(statusOf(refused), 415) << name;
    EXPECT_EQ(messageOf(refused), "El logo debe ser una imagen PNG, JPG, GIF o WEBP");
  }
  // No refused upload touched the column or wrote a file.
  EXPECT_EQ(sandbox.one("SELECT logo FROM companies WHERE id = 1")["logo"], "");
  auto folder = sandbox.dir.path / "userfiles" / "company";
  EXPECT_FALSE(std::filesystem::exists(folder) && !std::filesystem::is_empty(folder));

  // The client's file name, with its path segments and a space, is not used; the stored name is
  // generated.
  auto first = upload(owner, "logo", kPng, "../../evil name.png");
  ASSERT_EQ(statusOf(first), 200) << messageOf(first);
  auto name = json(first)["data"]["logo"].get<std::string>();
  // Generated names start with logo_ and the company id, and this one ends in .png.
  EXPECT_TRUE(name.starts_with("logo_1_") && name.ends_with(".png")) << name;
  EXPECT_EQ(settings(owner)["location"]["logo"], name);
  // Fetched with no token: the logo route needs no session.
  auto served = sandbox.http->Get(rest("/userfiles/company/" + name));
  ASSERT_EQ(statusOf(served), 200);
  EXPECT_EQ(served->body, kPng);
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");

  // A new logo replaces the file; names we did not make are never opened.
  auto second = json(upload(owner, "logo", kPng, "otro.png"))["data"]["logo"].get<std::string>();
  EXPECT_NE(second, name);
  // The replaced file is deleted from the folder, and its old address answers 404.
  EXPECT_FALSE(std::filesystem::exists(folder / name));
  EXPECT_TRUE(std::filesystem::exists(folder / second));
  EXPECT_EQ(statusOf(sandbox.http->Get(rest("/userfiles/company/" + name))), 404);
  // URL-encoded traversal and a bare file name the sandbox did not generate both answer 404.
  EXPECT_EQ(statusOf(sandbox.http->Get(rest("/userfiles/company/..%2F..%2Fsandbox.db"))), 404);
  EXPECT_EQ(statusOf(sandbox.http->Get(rest("/userfiles/company/sandbox.db"))), 404);
  // companyLogo is called directly with the sandbox's options, skipping URL decoding, so raw
  // traversal names reach it.
  auto options = testing::testOptions(sandbox.dir.path);
  EXPECT_EQ(companyLogo(options, second).body, kPng);
  // logo_1_x.png fits the naming pattern but was never made, so it is refused too.
  for (const char* outside : {"../../sandbox.db", "../company/../../sandbox.db", "logo_1_x.png"})
    EXPECT_EQ(companyLogo(options, outside).status, 404) << outside;
}

TEST_F(CompanyTest, CertificateIsCheckedWithItsPasswordAndItsExpiryKept) {
  // Valid until the end of 2099.
  auto pfx = makePfx("clave-pfx", "20240101000000Z", "20991231235959Z");
  ASSERT_FALSE(pfx.empty());
  // The file is a real PKCS#12 bundle, but it does not open with 'otra'.
  auto wrong = upload(owner, "cert", pfx, "firma.pfx", "otra");
  EXPECT_EQ(statusOf(wrong), 422);
  EXPECT_EQ(messageOf(wrong), "La contraseña del certificado es incorrecta");
  EXPECT_EQ(messageOf(upload(owner, "cert", "no es un pfx", "firma.pfx", "clave-pfx")),
            "El archivo no es un certificado .PFX o .P12 válido");
  // Expired in 2020; the refusal quotes the date from the certificate's notAfter.
  auto expired = makePfx("clave-pfx", "20190101000000Z", "20200101000000Z");
  EXPECT_EQ(messageOf(upload(owner, "cert", expired, "vieja.pfx", "clave-pfx")), "El certificado venció el 2020-01-01");
  // None of the refused uploads stored a certificate.
  EXPECT_EQ(settings(owner)["location"]["certificado"], "");

  // The password kept with the settings opens the file when the upload sends none.
  ASSERT_EQ(statusOf(sandbox.post("/settings", owner, {{"password_pfx", "clave-pfx"}})), 200);
  // No password part is sent, so the one saved in the settings opens the file.
  auto loaded = upload(owner, "cert", pfx, "firma.pfx");
  ASSERT_EQ(statusOf(loaded), 200) << messageOf(loaded);
  EXPECT_EQ(messageOf(loaded), "Certificado cargado. Vence el 2099-12-31");
  auto location = settings(owner)["location"];
  // Stored under the company RUC and the main branch's code, not under the uploaded name.
  EXPECT_EQ(location["certificado"], "20999123458-0000.pfx");
  EXPECT_EQ(location["vencimiento"], "2099-12-31");
  // Cashiers see the certificate name in system_config.
  EXPECT_EQ(json(sandbox.get("/system_config", cashier))["data"]["certificado"], "20999123458-0000.pfx");
  // Certificates are kept per branch, and branch 2 has none.
  EXPECT_EQ(settings(owner, "2")["location"]["certificado"], "");

  // With certificate and SOL credentials the branch may go to production.
  auto production =
      sandbox.post("/settings", owner, {{"modo", "1"}, {"usuariosol", "MODDATOS"}, {"clavesol", "moddatos"}});
  // Production is accepted when the SOL credentials arrive in the same form as the mode, with the
  // certificate uploaded just before.
  EXPECT_EQ(statusOf(production), 200) << messageOf(production);
  EXPECT_EQ(json(sandbox.get("/system_config", owner))["data"]["modo"], 1);
}

TEST_F(CompanyTest, CredentialsArchiveIsTheOwnersAlone) {
  auto pfx = makePfx("clave-pfx", "20240101000000Z", "20991231235959Z");
  // The upload and the SOL save fill in branch 1's credentials, which the archive bundles.
  ASSERT_EQ(statusOf(upload(owner, "cert", pfx, "firma.pfx", "clave-pfx")), 200);
  ASSERT_EQ(statusOf(sandbox.post("/settings", owner, {{"usuariosol", "MODDATOS"}, {"clavesol", "SolSecreta1"}})), 200);

  // Administrators and cashiers are refused; only the owner may download the secrets.
  EXPECT_EQ(statusOf(sandbox.get("/settings_credentials", admin)), 403);
  EXPECT_EQ(statusOf(sandbox.get("/settings_credentials", cashier)), 403);
  EXPECT_EQ(statusOf(sandbox.get("/settings_credentials", owner, {{"loc", "2"}})), 404);  // nothing kept there
  EXPECT_EQ(statusOf(sandbox.get("/settings_credentials", owner, {{"loc", std::to_string(kOtherBranch)}})), 404);

  auto archive = sandbox.get("/settings_credentials", owner, {{"loc", "1"}});
  ASSERT_EQ(statusOf(archive), 200);
  EXPECT_EQ(archive->get_header_value("Content-Type"), "application/zip");
  EXPECT_NE(archive->get_header_value("Content-Disposition").find("credenciales_20999123458.zip"), std::string::npos);
  // Parsed by the standalone reader above; any structural or CRC error leaves the map empty and
  // fails the size check.
  auto files = unzipStored(archive->body);
  ASSERT_EQ(files.size(), 2u);
  // The certificate comes back byte for byte.
  EXPECT_EQ(files["20999123458-0000.pfx"], pfx);
  const auto& text = files["credenciales.txt"];
  // The text lines end in CRLF.
  EXPECT_NE(text.find("Usuario SOL: MODDATOS\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Clave SOL: SolSecreta1\r\n"), std::string::npos);
  EXPECT_NE(text.find("Clave del certificado: clave-pfx\r\n"), std::string::npos);
  EXPECT_NE(text.find("Vencimiento del certificado: 2099-12-31\r\n"), std::string::npos);
}

TEST_F(CompanyTest, GreTestNeedsTheFourCredentialsAndUsesTheStoredSecrets) {
  // The refusal expected whenever any of the four credentials is missing from both the form and
  // storage.
  const std::string kIncomplete = "Completa Client ID, Secret, Usuario SOL y Clave SOL para probar";
  auto id = "0f8b9c3e-1a2b-4c5d-8e9f-a1b2c3d4e5f6";
  // No secret or password in the form, and none stored, since the fixture cleared the credentials.
  EXPECT_EQ(messageOf(sandbox.post("/test_gre_api", owner, {{"client_id", id}, {"username", "20999123458MODDATOS"}})),
            kIncomplete);
  ASSERT_EQ(statusOf(sandbox.post("/settings", owner, {{"gre_client_secret", "s"}, {"gre_password", "p"}})), 200);
  // A blank secret and password in the form fall back to the ones just saved.
  auto tested =
      sandbox.post("/test_gre_api", owner,
                   {{"client_id", id}, {"client_secret", ""}, {"username", "20999123458MODDATOS"}, {"password", ""}});
  EXPECT_EQ(statusOf(tested), 200) << messageOf(tested);
  // A username without the RUC prefix is refused even with all four given.
  EXPECT_EQ(
      messageOf(sandbox.post("/test_gre_api", owner,
                             {{"client_id", id}, {"username", "MODDATOS"}, {"client_secret", "s"}, {"password", "p"}})),
      "El usuario debe ser el RUC seguido del usuario SOL");
  // Another branch has no stored secrets.
  EXPECT_EQ(messageOf(sandbox.post("/test_gre_api", owner,
                                   {{"client_id", id}, {"username", "20999123458MODDATOS"}, {"loc", "2"}})),
            kIncomplete);
}

// --- Lookups -------------------------------------------------------------------------------------

TEST_F(CompanyTest, UbigeoListsLeadFromDepartmentToDistrictAndBack) {
  auto departments = json(sandbox.get("/departamentos", owner))["data"];
  // The counts come from the seeded ubigeo tables.
  EXPECT_EQ(departments.size(), 25u);
  auto lima = std::find_if(departments.begin(), departments.end(), [](const Json& d) { return d["name"] == "LIMA"; });
  ASSERT_NE(lima, departments.end());
  auto provinces =
      json(sandbox.get("/provincias", owner, {{"iddepa", std::to_string((*lima)["iddepa"].get<int>())}}))["data"];
  EXPECT_EQ(provinces.size(), 10u);
  auto districts = json(sandbox.get("/ciudades", owner, {{"idprov", "1501"}}))["data"];
  EXPECT_EQ(districts.size(), 43u);
  auto olivos =
      std::find_if(districts.begin(), districts.end(), [](const Json& d) { return d["ciudad"] == "LOS OLIVOS"; });
  ASSERT_NE(olivos, districts.end());
  EXPECT_EQ((*olivos)["ubigeo"], "150117");
  auto detail =
      json(sandbox.get("/ubigeo_detail", owner, {{"idciu", std::to_string((*olivos)["idciu"].get<int>())}}))["data"];
  // Ubigeo 150117 carries department 15 and province 1501 as its leading digits, and the detail
  // confirms both.
  EXPECT_EQ(detail["iddepa"], 15);
  EXPECT_EQ(detail["idprov"], 1501);
  // The lookup also works by ubigeo code instead of idciu.
  EXPECT_EQ(json(sandbox.get("/ubigeo_detail", owner, {{"ubigeo", "070101"}}))["data"]["departamento"], "CALLAO");
  // An unknown district id answers 404.
  EXPECT_EQ(statusOf(sandbox.get("/ubigeo_detail", owner, {{"idciu", "999999"}})), 404);
}

TEST_F(CompanyTest, SunatClassSearchMatchesCodesAndWordsWithoutAccents) {
  auto search = [&](const std::string& q) {
    auto r = sandbox.get("/sunat_search", owner, {{"query", q}});
    auto body = json(r);
    EXPECT_TRUE(body.is_array()) << q;  // a bare list
    std::vector<std::string> codes;
    for (const auto& c : body) codes.push_back(c["idclase"]);
    return codes;
  };
  // Case and accents are ignored: lacteos and LÁCTEOS find the same class.
  EXPECT_EQ(search("lacteos"), std::vector<std::string>{"50131700"});
  EXPECT_EQ(search("LÁCTEOS"), std::vector<std::string>{"50131700"});
  // Digits match code prefixes.
  EXPECT_EQ(search("5015"), std::vector<std::string>{"50151500"});
  // A single letter returns nothing rather than everything.
  EXPECT_TRUE(search("a").empty());
  EXPECT_TRUE(search("zzz").empty());
  // Each result also carries the names of its class and of its family.
  auto first = json(sandbox.get("/sunat_search", owner, {{"query", "9010"}}))[0];
  EXPECT_EQ(first["clase"], "Establecimientos para comer y beber");
  EXPECT_EQ(first["familia"], "Restaurantes y catering");
}

// --- Sales plans ---------------------------------------------------------------------------------

TEST_F(CompanyTest, SalesPlansAddUpMonthsUnlessThePeriodHasItsOwn) {
  // Plans are sent as a JSON body, not as a form.
  auto save = [&](const Json& plan, const std::string& token) {
    return sandbox.postJson("/sales_plans_save", token, plan);
  };
  auto load = [&](const char* type, int number) {
    return json(sandbox.get(
        "/sales_plans", owner,
        {{"period_type", type}, {"year", "2026"}, {"period_number", std::to_string(number)}, {"loc", "1"}}));
  };
  // Gives a null Json when the category is absent, so a comparison fails instead of throwing.
  auto familyOf = [](const Json& plan, int category) {
    for (const auto& f : plan["families"])
      if (f["category_id"] == category) return f;
    return Json();
  };

  // No plan yet: the source is 'none' and the amounts are two-decimal strings.
  auto empty = load("trimestral", 1);
  EXPECT_EQ(empty["status"], "success");
  EXPECT_EQ(empty["data"]["plan_source"], "none");
  EXPECT_EQ(empty["data"]["global_plan"], "0.00");
  // One family per category of the company, each with its live goods.
  EXPECT_EQ(empty["data"]["families"].size(), sandbox.rows("SELECT id FROM categories WHERE idempresa = 1").size());
  EXPECT_EQ(familyOf(empty["data"], 2)["product_count"],
            sandbox.rows("SELECT COUNT(*) AS n FROM products WHERE idempresa = 1 AND pcat = 2 AND active = 1")[0]["n"]);

  // Monthly plans for periods 1 to 3, each with one family amount and notes padded with spaces.
  for (auto [month, global, groceries] :
       {std::tuple{1, "1000.10", 300.05}, std::tuple{2, "2000.20", 0.1}, std::tuple{3, "3000.30", 0.2}}) {
    Json plan = {{"loc", 1},
                 {"period_type", "mensual"},
                 {"year", 2026},
                 {"period_number", month},
                 {"global_plan", global},
                 {"global_notes", "meta"},
                 {"items", {{{"category_id", 2}, {"plan_amount", groceries}, {"notes", " campaña "}}}}};
    auto saved = save(plan, owner);
    ASSERT_EQ(statusOf(saved), 200) << messageOf(saved);
    EXPECT_EQ(json(saved)["status"], "success");
  }
  auto january = load("mensual", 1)["data"];
  EXPECT_EQ(january["plan_source"], "direct");
  EXPECT_EQ(january["global_plan"], "1000.10");
  EXPECT_EQ(familyOf(january, 2)["plan_amount"], "300.05");
  // The notes are trimmed.
  EXPECT_EQ(familyOf(january, 2)["notes"], "campaña");

  auto quarter = load("trimestral", 1)["data"];
  // With no quarterly plan of its own, the quarter sums its months: 1000.10 + 2000.20 + 3000.30 =
  // 6000.60.
  EXPECT_EQ(quarter["plan_source"], "aggregated_monthly");
  EXPECT_EQ(quarter["has_direct_plan"], false);
  EXPECT_EQ(quarter["global_plan"], "6000.60");
  EXPECT_EQ(familyOf(quarter, 2)["plan_amount"], "300.35");  // exact: 300.05 + 0.10 + 0.20
  // The second quarter has no saved months, so it has no plan.
  EXPECT_EQ(load("trimestral", 2)["data"]["plan_source"], "none");

  // A direct quarterly plan with no families, saved by the administrator.
  Json direct = {{"loc", 1},           {"period_type", "trimestral"}, {"year", 2026},
                 {"period_number", 1}, {"global_plan", 5000},         {"items", Json::array()}};
  ASSERT_EQ(statusOf(save(direct, admin)), 200);
  auto own = load("trimestral", 1)["data"];
  // The direct plan wins entirely: its family amount is 0.00, not the monthly sum of 300.35.
  EXPECT_EQ(own["plan_source"], "direct");
  EXPECT_EQ(own["global_plan"], "5000.00");
  EXPECT_EQ(familyOf(own, 2)["plan_amount"], "0.00");
}

TEST_F(CompanyTest, SalesPlanRefusals) {
  // A valid plan; each case overrides one key on a copy of it.
  Json plan = {{"period_type", "mensual"}, {"year", 2026}, {"period_number", 1}, {"global_plan", 10}};
  auto save = [&](const Json& p, const std::string& token) { return sandbox.postJson("/sales_plans_save", token, p); };
  struct Case {
    Json change;
    const char* message;
  };
  // Category 200 and branch 20 both belong to company 2; the category refusal names the id.
  for (const auto& c :
       {Case{{{"period_type", "semanal"}}, "Tipo de período inválido"},
        Case{{{"period_number", 13}}, "Número de período inválido"},
        Case{{{"global_plan", -1}}, "La meta no puede ser negativa"},
        Case{{{"global_plan", "mucho"}}, "Meta global inválida"},
        Case{{{"items", {{{"category_id", kOtherCategory}, {"plan_amount", 5}}}}}, "Categoría no encontrada: 200"},
        Case{{{"loc", kOtherBranch}}, "Sucursal no encontrada"}}) {
    Json p = plan;
    // update merges the change into the copy's top-level keys.
    p.update(c.change);
    auto got = save(p, owner);
    EXPECT_GE(statusOf(got), 400) << c.message;
    EXPECT_EQ(messageOf(got), c.message);
    EXPECT_EQ(json(got)["status"], "error");
  }
  // No refused save left a row.
  EXPECT_TRUE(sandbox.rows("SELECT 1 FROM sales_plans").empty());
  // Cashiers can neither save plans nor read them.
  EXPECT_EQ(statusOf(save(plan, cashier)), 403);
  EXPECT_EQ(statusOf(sandbox.get("/sales_plans", cashier, {{"period_type", "mensual"}, {"year", "2026"}})), 403);
}

// What the sale screen reads: the branch's series of a type and the next number after the
// documents already issued in one.
TEST_F(CompanyTest, SaleScreenSeriesAndNextNumberFollowTheBranchAndItsDocuments) {
  // Branch 1's series of type F: F001 alone.
  auto series = json(sandbox.post("/serie", owner, {{"id", "1"}, {"documentType", "F"}}))["data"];
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0]["serie"], "F001");
  // Without a type, all four of branch 1's series are listed.
  EXPECT_EQ(json(sandbox.post("/serie", owner, {{"id", "1"}}))["data"].size(), 4u);

  auto next = [&](const std::string& token, const std::string& branch, const std::string& serie) {
    return json(
        sandbox.post("/correlativo", token, {{"id", branch}, {"documentType", "B"}, {"idserie", serie}}))["data"];
  };
  // Nothing issued yet: the next number is 1, padded to eight digits.
  EXPECT_EQ(next(owner, "1", "1")["correlativo"], "00000001");
  // A document numbered 41 on B001 makes the next number 42, and its date becomes last_date.
  sandbox.exec(
      "INSERT INTO invoices(idempresa, loc_id, cid, tipocomprobante, serie, correlativo, fecha, total)"
      " VALUES (1, 1, 3, 'B', 'B001', 41, '2026-12-01', '10.00')");
  auto after = next(owner, "1", "1");
  EXPECT_EQ(after["correlativo"], "00000042");
  EXPECT_EQ(after["last_date"], "2026-12-01");
  // The series' own counter counts too (numbers taken offline and reported).
  sandbox.exec("UPDATE series SET correlativo = 99 WHERE id = 1");
  // The series' own counter of 99, above the last document's 41, gives 100.
  EXPECT_EQ(next(owner, "1", "1")["correlativo"], "00000100");

  // A series of another branch, another branch for a cashier of this one, another company.
  EXPECT_EQ(statusOf(sandbox.post("/correlativo", owner, {{"id", "1"}, {"idserie", "5"}})), 404);
  // A cashier of the main branch is forbidden on branch 2.
  EXPECT_EQ(statusOf(sandbox.post("/serie", cashier, {{"id", "2"}})), 403);
  // The second company's owner cannot reach company 1's branch or series.
  EXPECT_EQ(statusOf(sandbox.post("/correlativo", other, {{"id", "1"}, {"idserie", "1"}})), 404);
}

}  // namespace qm::sandbox
