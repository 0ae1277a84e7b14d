/*
 * Creates accounts and companies. Sign-up takes two calls. registerAccount stores the user and a
 * registration row holding only the SHA-256 of a random token, and returns the token. setupCompany
 * must then present user_id and that token within 24 hours; createCompany builds the company, the
 * registration is marked finished and a session is opened. createCompanyForUser lets a signed-in
 * user add another company through the same createCompany, with a session that ends with the
 * caller's. Each step's writes run in one storage transaction, so an error thrown midway, as in
 * newSession, leaves none of them behind.
 */
#include "sandbox/session/registration.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

#include "client/shared/documents.hpp"
#include "sandbox/core/secrets.hpp"
#include "sandbox/core/sessions.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/session/credentials.hpp"
#include "sandbox/session/document_lookup.hpp"
#include "sandbox/session/workspace.hpp"

namespace qm::sandbox {

namespace {

using session::nowSeconds;
using session::trim;

// Lifetime of a registration token; a resumed sign-up gets a fresh 24 hours from the moment it
// resumes.
constexpr std::int64_t kRegistrationSeconds = 24 * 3600;
// Stored as roleid in the owner's company_users row.
constexpr int kOwnerRole = 7;

constexpr const char* kRegistrationExpired = "La sesión de registro venció. Vuelve a iniciar el proceso.";
constexpr const char* kAccountExists = "Ya existe una cuenta con este correo";
constexpr const char* kBadEmail = "Ingresa un correo electrónico válido";
constexpr const char* kBadRuc = "RUC inválido";
constexpr const char* kRucTaken = "Ya existe una empresa registrada con este RUC";

// The business types offered at sign-up, with the SUNAT product code and affectation each sets.
struct BusinessType {
  std::string_view rubro;
  std::string_view codigosunat;
  std::string_view affectation;
};
// The first entry is the default for an empty rubro and for a NewCompany left as constructed; all
// six set affectation "10".
constexpr std::array<BusinessType, 6> kBusinessTypes{{
    {"comercio", "01010101", "10"},
    {"restaurante", "90101501", "10"},
    {"servicios", "80101504", "10"},
    {"ferreteria", "31162800", "10"},
    {"farmacia", "51101500", "10"},
    {"textil", "53101600", "10"},
}};

// A company to create. Empty strings stand for values not given; createCompany fills ncomercial
// and the place fields itself.
struct NewCompany {
  std::string ruc;
  std::string razonSocial;
  std::string ncomercial;
  std::string direccion;
  std::string telefono;
  std::string email;
  std::string rubro{kBusinessTypes[0].rubro};
  std::string codigosunat{kBusinessTypes[0].codigosunat};
  std::string affectation{kBusinessTypes[0].affectation};
};

// True when any company, of any user, already has this RUC.
bool rucTaken(SQLite::Database& db, const std::string& ruc) {
  SQLite::Statement query(db, "SELECT 1 FROM companies WHERE ruc = ?");
  SQLite::bind(query, ruc);
  return query.executeStep();
}

// Prepares one statement, binds the arguments in order and runs it. With numbered parameters such
// as ?1, one argument can be used more than once in the SQL.
template <class... Args>
void exec(SQLite::Database& db, const std::string& sql, const Args&... binds) {
  SQLite::Statement statement(db, sql);
  SQLite::bind(statement, binds...);
  statement.exec();
}

// Everything a company needs to sell from its first day. The RUC is free (checked by the caller).
session::Workspace createCompany(SQLite::Database& db, const NewCompany& wanted, std::int64_t ownerId) {
  // A RUC found in the built-in directory supplies ubigeo and place names; an unknown one leaves
  // them empty.
  const auto* known = lookup::findTaxpayer(wanted.ruc);
  std::string ubigeo, departamento, provincia, distrito;
  if (known) {
    ubigeo = known->ubigeo;
    departamento = known->departamento;
    provincia = known->provincia;
    distrito = known->distrito;
  }
  // ncomercial falls back from what was given, to the directory's trade name, to the razon social.
  // Example: 20999008080 has no trade name in the directory, so with none given the razon social
  // is used.
  std::string ncomercial = wanted.ncomercial;
  if (ncomercial.empty() && known) ncomercial = known->ncomercial;
  if (ncomercial.empty()) ncomercial = wanted.razonSocial;

  SQLite::Statement company(db,
                            "INSERT INTO companies(ruc, razon_social, ncomercial, direccion, ubigeo, departamento,"
                            " provincia, distrito, telefono, email) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  SQLite::bind(company, wanted.ruc, wanted.razonSocial, ncomercial, wanted.direccion, ubigeo, departamento, provincia,
               distrito, wanted.telefono, wanted.email);
  company.exec();
  // Read right after the insert, because each later insert changes the connection's last row id.
  std::int64_t companyId = db.getLastInsertRowid();

  SQLite::Statement branch(db,
                           "INSERT INTO locations(idempresa, name, codlocal, address, ubigeo, departamento, provincia,"
                           " distrito, city, region, phone, email, currency, is_main)"
                           " VALUES(?, 'Sede Principal', '0000', ?, ?, ?, ?, ?, ?, ?, ?, ?, 'S/', 1)");
  // The branch's city and region repeat the district and the department.
  SQLite::bind(branch, companyId, wanted.direccion, ubigeo, departamento, provincia, distrito, distrito, departamento,
               wanted.telefono, wanted.email);
  branch.exec();
  std::int64_t branchId = db.getLastInsertRowid();

  // Four document series for the branch, each with correlativo 0; ?1 and ?2 are reused across all
  // rows.
  exec(db,
       "INSERT INTO series(idempresa, loc_id, idtipocomprobante, serie, correlativo)"
       " VALUES(?1, ?2, 'B', 'B001', 0), (?1, ?2, 'F', 'F001', 0), (?1, ?2, 'N', 'N001', 0), (?1, ?2, 'T', 'T001', 0)",
       companyId, branchId);
  exec(db, "INSERT INTO warehouses(idempresa, loc_id, title) VALUES(?, ?, 'Almacén Sede Principal')", companyId,
       branchId);
  exec(db, "INSERT INTO categories(idempresa, title) VALUES(?, 'General')", companyId);
  // The catch-all customer, marked default (def = 1), with document number "00000000".
  exec(db,
       "INSERT INTO customers(idempresa, name, tipodoc, numdoc, address, def)"
       " VALUES(?, 'CLIENTES VARIOS', '1', '00000000', '-', 1)",
       companyId);
  // Collections land in an account: a new company starts with its petty cash.
  exec(db, "INSERT INTO accounts(idempresa, holder) VALUES(?, 'Caja Chica Principal')", companyId);
  // Permissions are copied from default_role_permissions, so later changes to that table do not
  // reach existing companies.
  exec(db,
       "INSERT INTO role_permissions(idempresa, roleid, permission_id)"
       " SELECT ?, roleid, permission_id FROM default_role_permissions",
       companyId);
  // The user becomes owner of the new company and, below, is assigned its main branch.
  exec(db, "INSERT INTO company_users(user_id, idempresa, roleid, is_owner) VALUES(?, ?, ?, 1)", ownerId, companyId,
       kOwnerRole);
  exec(db, "INSERT INTO user_locations(user_id, loc_id) VALUES(?, ?)", ownerId, branchId);
  // A user has one employee record; one who already works elsewhere keeps theirs.
  exec(db,
       "INSERT INTO employees(user_id, idempresa, name, phone) SELECT u.id, ?2, u.name, u.phone FROM users u"
       " WHERE u.id = ?1 AND NOT EXISTS(SELECT 1 FROM employees e WHERE e.user_id = u.id)",
       ownerId, companyId);

  // taxid is "18" only when affectation is "10"; "20" and "30" get "0".
  exec(db, "INSERT INTO company_tax_defaults(idempresa, rubro, codigosunat, modo_igv, taxid) VALUES(?, ?, ?, ?, ?)",
       companyId, wanted.rubro, wanted.codigosunat, wanted.affectation,
       std::string(wanted.affectation == "10" ? "18" : "0"));
  // Both ids are returned so the caller can open a session on this company and branch.
  return {companyId, branchId};
}

// Opens a session bound to the new company and branch: 12 hours unless the caller passes another
// lifetime.
std::string newSession(SQLite::Database& db, std::int64_t userId, const session::Workspace& workspace,
                       std::chrono::seconds lifetime = std::chrono::hours(12)) {
  auto token = createSession(
      db, {.userId = userId, .companyId = workspace.companyId, .branchId = workspace.branchId, .lifetime = lifetime});
  if (!token) throw std::runtime_error(token.error());  // rolls the company back
  return *token;
}

Reply registerAccount(Call& call) {
  auto email = session::normalizeEmail(call.text("email", ""));
  auto password = call.text("password", "");
  if (!session::isEmailShape(email)) return fail(422, kBadEmail);
  if (!session::isAcceptedAccountPassword(password)) return fail(422, session::kWeakPassword);
  // Hashing is slow on purpose: done before taking the storage.
  auto hash = hashPassword(password);
  auto token = randomToken();
  // Refused before any write when either the hashing or the random token fails.
  if (!hash || !token) return fail(500, "No se pudo crear la cuenta");

  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    // The e-mail is checked against usernames as well, because new accounts use it as both. The
    // second column is true only when a registration row exists and is unfinished.
    SQLite::Statement existing(db,
                               "SELECT u.id, r.user_id IS NOT NULL AND r.finished_at IS NULL"
                               " FROM users u LEFT JOIN registrations r ON r.user_id = u.id"
                               " WHERE u.email = ?1 OR u.username = ?1");
    SQLite::bind(existing, email);
    std::vector<std::pair<std::int64_t, bool>> matches;
    while (existing.executeStep())
      matches.emplace_back(existing.getColumn(0).getInt64(), existing.getColumn(1).getInt() != 0);
    auto expires = nowSeconds() + kRegistrationSeconds;

    if (!matches.empty()) {
      // More than one row (two users, or one user with several registration rows) counts as an
      // existing account, as does a user without an unfinished registration. Only a single
      // unfinished sign-up is resumed, and its expiry is not checked, so an expired one is renewed
      // here.
      if (matches.size() > 1 || !matches[0].second) return fail(409, kAccountExists);
      auto userId = matches[0].first;
      // A new token replaces the old one, and the password typed now is the one that counts.
      exec(db, "UPDATE users SET password_hash = ? WHERE id = ?", *hash, userId);
      // The token is stored only as its SHA-256, so it can be checked later but never read back.
      exec(db, "UPDATE registrations SET token_hash = ?, expires_at = ? WHERE user_id = ?", sha256Hex(*token), expires,
           userId);
      return ok(nullptr, "Continuemos con la configuración pendiente")
          .with("user_id", userId)
          .with("registration_token", *token)
          .with("resumed", true)
          .with("email", email);
    }

    // The e-mail is also the user name, and its local part the name shown until one is given.
    exec(db, "INSERT INTO users(username, email, password_hash, name) VALUES(?1, ?1, ?2, ?3)", email, *hash,
         email.substr(0, email.find('@')));
    // Taken before the registrations insert changes the last row id.
    auto userId = db.getLastInsertRowid();
    exec(db, "INSERT INTO registrations(user_id, token_hash, expires_at) VALUES(?, ?, ?)", userId, sha256Hex(*token),
         expires);
    return created(nullptr, "Cuenta creada")
        .with("user_id", userId)
        .with("registration_token", *token)
        .with("resumed", false)
        .with("email", email);
  });
}

// True only for an unfinished, unexpired registration of this user whose stored hash equals the
// SHA-256 of the given token. An empty token is refused before any query, and a user_id of 0
// matches no row.
bool registrationOpen(SQLite::Database& db, std::int64_t userId, const std::string& token) {
  if (token.empty()) return false;
  SQLite::Statement query(db,
                          "SELECT token_hash FROM registrations"
                          " WHERE user_id = ? AND finished_at IS NULL AND expires_at > ?");
  SQLite::bind(query, userId, nowSeconds());
  return query.executeStep() && query.getColumn(0).getString() == sha256Hex(token);
}

// The business type fields of a sign-up: the rubro's codes unless others were chosen.
std::optional<Reply> readBusinessType(const Call& call, NewCompany& wanted) {
  auto rubro = trim(call.text("rubro", ""));
  if (rubro.empty()) rubro = kBusinessTypes[0].rubro;
  auto type = std::find_if(kBusinessTypes.begin(), kBusinessTypes.end(),
                           [&](const BusinessType& t) { return t.rubro == rubro; });
  if (type == kBusinessTypes.end()) return fail(422, "Rubro de negocio inválido");
  wanted.rubro = rubro;
  wanted.codigosunat = trim(call.text("codigosunat", ""));
  if (wanted.codigosunat.empty()) wanted.codigosunat = type->codigosunat;
  bool digits =
      std::all_of(wanted.codigosunat.begin(), wanted.codigosunat.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Must be 4 to 8 ASCII digits; an empty value cannot reach this check, having been replaced by
  // the rubro's code.
  if (!digits || wanted.codigosunat.size() < 4 || wanted.codigosunat.size() > 8)
    return fail(422, "Código SUNAT inválido");
  wanted.affectation = trim(call.text("idtipoafectacion", ""));
  if (wanted.affectation.empty()) wanted.affectation = type->affectation;
  // Only "10", "20" and "30" pass, whether given or taken from the rubro.
  if (wanted.affectation != "10" && wanted.affectation != "20" && wanted.affectation != "30")
    return fail(422, "Tipo de afectación inválido");
  return std::nullopt;
}

Reply setupCompany(Call& call) {
  // A missing or unreadable user_id becomes 0, which registrationOpen never accepts.
  auto userId = call.integer("user_id").value_or(0);
  auto token = trim(call.text("registration_token", ""));
  NewCompany wanted;
  wanted.ruc = trim(call.text("ruc", ""));
  wanted.razonSocial = trim(call.text("razon_social", ""));
  wanted.direccion = trim(call.text("direccion", ""));

  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    // The token is checked first, so a caller without a live registration gets 401 before any
    // field is judged.
    if (!registrationOpen(db, userId, token)) return fail(401, kRegistrationExpired);
    if (!isValidRuc(wanted.ruc)) return fail(422, kBadRuc);
    if (session::characterCount(wanted.razonSocial).value_or(0) < 3)
      return fail(422, "Ingresa una razón social válida.");
    if (session::characterCount(wanted.direccion).value_or(0) < 5)
      return fail(422, "Ingresa una dirección fiscal completa.");
    if (auto refused = readBusinessType(call, wanted)) return *refused;
    // Checked in the same transaction as the insert made by createCompany.
    if (rucTaken(db, wanted.ruc)) return fail(409, kRucTaken);

    SQLite::Statement user(db, "SELECT email FROM users WHERE id = ?");
    SQLite::bind(user, userId);
    // The company's e-mail is the account's. telefono and ncomercial stay empty, so createCompany
    // falls back for the trade name.
    if (user.executeStep()) wanted.email = user.getColumn(0).getString();
    auto workspace = createCompany(db, wanted, userId);
    // Marked finished before the session opens; if opening it throws, this mark is rolled back
    // with the company.
    exec(db, "UPDATE registrations SET finished_at = ?2 WHERE user_id = ?1", userId, nowSeconds());
    auto sessionToken = newSession(db, userId, workspace);
    return session::signedInReply(session::userRecord(db, userId, workspace), sessionToken,
                                  "Empresa configurada correctamente");
  });
}

// Field names differ from setupCompany's (cname, address, phone). The e-mail is optional but must
// look like one when given, and no length rules apply to the name or address here.
Reply createCompanyForUser(Call& call) {
  NewCompany wanted;
  wanted.ruc = trim(call.text("ruc", ""));
  wanted.razonSocial = trim(call.text("cname", ""));
  wanted.ncomercial = trim(call.text("ncomercial", ""));
  wanted.direccion = trim(call.text("address", ""));
  wanted.telefono = trim(call.text("phone", ""));
  wanted.email = session::normalizeEmail(call.text("email", ""));
  // These checks run before the transaction is taken.
  if (!isValidRuc(wanted.ruc)) return fail(422, kBadRuc);
  if (wanted.razonSocial.empty()) return fail(422, "La Razón Social es requerida");
  if (!wanted.email.empty() && !session::isEmailShape(wanted.email)) return fail(422, kBadEmail);

  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    if (rucTaken(db, wanted.ruc)) return fail(409, kRucTaken);
    auto workspace = createCompany(db, wanted, call.user().userId);
    // The new workspace's session ends when the one that asked does.
    auto now = nowSeconds();
    // Remaining life of the calling session, at least 60 seconds, or 12 hours when it cannot be
    // read. Example: a caller with 30 seconds left gets a 60-second session; one with two hours
    // left gets 7200 seconds.
    auto ends = session::sessionEndsAt(db, call).value_or(now + 12 * 3600);
    auto token =
        newSession(db, call.user().userId, workspace, std::chrono::seconds(std::max<std::int64_t>(ends - now, 60)));
    return created(nullptr, "Empresa registrada correctamente")
        .with("status", "success")
        .with("token", token)
        .with("empresa_id", workspace.companyId)
        .with("location", {{"id", workspace.branchId}, {"idempresa", workspace.companyId}});
  });
}

}  // namespace

void registerRegistrationOperations(Registry& registry) {
  // Sign-up routes are open because no session exists yet; adding a company needs a signed-in
  // caller.
  registry.post("/register_account", Access::open(), registerAccount);
  registry.post("/setup_company", Access::open(), setupCompany);
  registry.post("/create_company", Access::signedIn(), createCompanyForUser);
  // The client only offers Google when /packages names a client id, which a sandbox never does.
  registry.post("/google_auth", Access::open(), [](Call&) {
    // Refuses with 503 on every call, without reading it.
    return fail(503, "El inicio de sesión con Google no está disponible en el servicio de prueba");
  });
}

}  // namespace qm::sandbox
