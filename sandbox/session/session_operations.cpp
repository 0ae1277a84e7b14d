/*
 * Serves sign-in, workspace switching, the signed-in user's companies and permissions, the
 * tax-authority alert and the sign-in page settings, and registers them together with the
 * registration, password-recovery and lookup operations. Sign-in first reads the captcha setting,
 * the recent failure count and the matching account in one read. It then either records a failure
 * in its own transaction, or erases the failures and creates a session in a second transaction.
 * Failures are counted per session::signInKey of the entered name, not per account, so unknown
 * names are counted too. Switching workspace checks membership and branch access and issues a new
 * session that ends when the caller's current one does.
 */
#include "sandbox/session/session_operations.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "sandbox/core/secrets.hpp"
#include "sandbox/core/sessions.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/session/credentials.hpp"
#include "sandbox/session/document_lookup.hpp"
#include "sandbox/session/outbox.hpp"
#include "sandbox/session/password_reset.hpp"
#include "sandbox/session/registration.hpp"
#include "sandbox/session/workspace.hpp"

namespace qm::sandbox {

namespace {

using session::nowSeconds;

// Failures older than 900 seconds are neither counted nor kept. Old rows are pruned only when a
// new failure is recorded.
constexpr std::int64_t kFailureWindowSeconds = 15 * 60;
// With captcha on, the third failure inside the window is answered with require_captcha true,
// because 2 earlier failures + 1 >= 3. The fourth attempt, which sees 3 recorded failures, is
// refused unless it carries a captcha token.
constexpr std::int64_t kFailuresBeforeCaptcha = 3;
// 43200 seconds. Used when remember_me is anything but "on", and as the fallback end for a
// switched session.
constexpr std::chrono::seconds kSessionLifetime = std::chrono::hours(12);
// 2592000 seconds, chosen only when the trimmed remember_me is exactly "on".
constexpr std::chrono::seconds kRememberedLifetime = std::chrono::hours(24 * 30);

constexpr const char* kBadCredentials = "Usuario o contraseña incorrectos";
constexpr const char* kCaptchaNeeded = "Completa el captcha para continuar.";

// Returns an empty string when the setting row is absent, so a missing "enable_captcha" reads as
// off.
std::string setting(SQLite::Database& db, const char* name) {
  SQLite::Statement query(db, "SELECT value FROM sandbox_settings WHERE name = ?");
  SQLite::bind(query, name);
  return query.executeStep() ? query.getColumn(0).getString() : std::string();
}

// The single account a sign-in name resolves to. It is only present in SignInState when a users
// row matched.
struct Account {
  std::int64_t id = 0;
  std::string passwordHash;
  bool banned = false;
  bool unfinished = false;  // signed up, company not set up yet
};

struct SignInState {
  bool captchaEnabled = false;
  std::int64_t recentFailures = 0;
  std::optional<Account> account;
};

// The failure count is read even for an empty name, but the account is then left empty, so the
// attempt fails and is recorded. Example: if "ana" is user 5's user name and user 3's e-mail,
// "u.username = ?1 DESC" puts user 5 first; between two e-mail matches the lower id wins. The
// unfinished flag is true only when a registrations row exists with no finished_at; without a row
// the LEFT JOIN yields NULL and the flag is false.
SignInState signInState(SQLite::Database& db, const std::string& name, const std::string& key) {
  SignInState state;
  state.captchaEnabled = setting(db, "enable_captcha") == "1";
  SQLite::Statement failures(db, "SELECT COUNT(*) FROM login_failures WHERE name_hash = ? AND failed_at > ?");
  SQLite::bind(failures, key, nowSeconds() - kFailureWindowSeconds);
  failures.executeStep();
  state.recentFailures = failures.getColumn(0).getInt64();
  if (name.empty()) return state;
  // The user name first: someone's user name may be another person's e-mail.
  SQLite::Statement user(db,
                         "SELECT u.id, u.password_hash, u.banned, r.user_id IS NOT NULL AND r.finished_at IS NULL"
                         " FROM users u LEFT JOIN registrations r ON r.user_id = u.id"
                         " WHERE u.username = ?1 OR u.email = ?1 ORDER BY u.username = ?1 DESC, u.id LIMIT 1");
  // The one bound value fills both "?1" placeholders.
  SQLite::bind(user, name);
  if (user.executeStep())
    state.account = Account{user.getColumn(0).getInt64(), user.getColumn(1).getString(),
                            user.getColumn(2).getInt() != 0, user.getColumn(3).getInt() != 0};
  return state;
}

Reply login(Call& call) {
  auto name = session::trim(call.text("username", ""));
  auto password = call.text("password", "");
  bool remember = session::trim(call.text("remember_me", "")) == "on";
  auto captcha = session::trim(call.text("g-recaptcha-response", ""));
  auto key = session::signInKey(name);

  auto state = call.storage.read([&](SQLite::Database& db) { return signInState(db, name, key); });
  // Only when captcha is on: the page shows the widget only then, and would otherwise leave the
  // user facing a demand they cannot meet. A sandbox cannot ask the captcha service, so any token
  // the widget handed back counts as solved.
  if (state.captchaEnabled && state.recentFailures >= kFailuresBeforeCaptcha && captcha.empty())
    return fail(401, kCaptchaNeeded).with("require_captcha", true);

  // Checked against a decoy when there is no such user, so both cost the same time.
  bool good = verifyPassword(password, state.account ? state.account->passwordHash : session::decoyHash());
  // A wrong password and an unknown name take the same path and get the same message, so the reply
  // does not reveal whether the name exists.
  if (!good || !state.account) {
    // Stale rows are deleted before the new one is inserted, keeping the table to the current
    // window.
    call.storage.transaction([&](SQLite::Database& db) {
      auto now = nowSeconds();
      SQLite::Statement forget(db, "DELETE FROM login_failures WHERE failed_at <= ?");
      SQLite::bind(forget, now - kFailureWindowSeconds);
      forget.exec();
      SQLite::Statement record(db, "INSERT INTO login_failures(name_hash, failed_at) VALUES(?, ?)");
      SQLite::bind(record, key, now);
      record.exec();
    });
    // The count was read before this failure was stored, hence the +1 to judge the next attempt.
    bool ask = state.captchaEnabled && state.recentFailures + 1 >= kFailuresBeforeCaptcha;
    return fail(401, kBadCredentials).with("require_captcha", ask);
  }
  const auto& account = *state.account;
  // Checked only after the password matched, so the banned and unfinished messages reach only
  // someone who knows the password.
  if (account.banned)
    return fail(403, "Tu cuenta está desactivada. Comunícate con el administrador de tu empresa.")
        .with("require_captcha", false);
  if (account.unfinished)
    return fail(403,
                "Tu registro aún no está completo. Regístrate otra vez con este correo para configurar tu empresa.")
        .with("require_captcha", false);

  // On success the failures under this key are erased, so the captcha counter starts over. A user
  // with no default workspace still gets a session, built from a default-constructed Workspace. A
  // createSession error is thrown out of the transaction body.
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    SQLite::Statement forgive(db, "DELETE FROM login_failures WHERE name_hash = ?");
    SQLite::bind(forgive, key);
    forgive.exec();
    auto workspace = session::defaultWorkspace(db, account.id).value_or(session::Workspace{});
    auto token = createSession(db, {.userId = account.id,
                                    .companyId = workspace.companyId,
                                    .branchId = workspace.branchId,
                                    .lifetime = remember ? kRememberedLifetime : kSessionLifetime});
    if (!token) throw std::runtime_error(token.error());
    return session::signedInReply(session::userRecord(db, account.id, workspace), *token, "Inicio de sesión exitoso");
  });
}

Reply userCompanies(Call& call) {
  auto companies =
      call.storage.read([&](SQLite::Database& db) { return session::companyEntries(db, call.user().userId); });
  return ok().with("companies", std::move(companies));
}

// Permissions are an empty array when the session has no company (companyId <= 0). The name is ""
// when the users row is missing.
Reply myPermissions(Call& call) {
  const auto& user = call.user();
  return call.storage.read([&](SQLite::Database& db) {
    auto record = selectOne(db, "SELECT name FROM users WHERE id = ?", user.userId);
    auto permissions =
        user.companyId > 0 ? session::permissionEntries(db, user.companyId, user.role) : nlohmann::json::array();
    return ok()
        .with("permissions", std::move(permissions))
        .with("name", record.is_null() ? nlohmann::json("") : record["name"])
        .with("roleid", user.role);
  });
}

Reply selectContext(Call& call) {
  auto companyId = call.integer("empresa_id");
  auto branchId = call.integer("loc_id");
  // These test only that the values are present, so an id of 0 still reaches checkWorkspace.
  if (!companyId || !branchId) return fail(422, "Selecciona una empresa y una sede");
  session::Workspace workspace{*companyId, *branchId};
  auto userId = call.user().userId;
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    switch (session::checkWorkspace(db, userId, workspace)) {
      case session::WorkspaceCheck::NotMember:
        return fail(403, "No perteneces a esta empresa");
      case session::WorkspaceCheck::BranchRefused:
        return fail(403, kBranchRefused);
      case session::WorkspaceCheck::Allowed:
        break;
    }
    // A new session for the new workspace, ending when the current one does; the current one
    // stays valid (another window may still work in it).
    auto now = nowSeconds();
    // Example: the current session ends in 20 seconds, so the new one still lasts 60. A remembered
    // session switched at once keeps about 30 days.
    auto ends = session::sessionEndsAt(db, call).value_or(now + kSessionLifetime.count());
    auto token = createSession(db, {.userId = userId,
                                    .companyId = workspace.companyId,
                                    .branchId = workspace.branchId,
                                    .lifetime = std::chrono::seconds(std::max<std::int64_t>(ends - now, 60))});
    if (!token) throw std::runtime_error(token.error());
    return session::signedInReply(session::userRecord(db, userId, workspace), *token, "Contexto actualizado");
  });
}

// "alert" is JSON null when the company has no row.
Reply sunatMessages(Call& call) {
  auto alert = call.storage.read([&](SQLite::Database& db) {
    return selectOne(db, "SELECT alert FROM sunat_alerts WHERE idempresa = ?", call.user().companyId);
  });
  return ok().with("alert", alert.is_null() ? nlohmann::json(nullptr) : alert["alert"]);
}

// Open to callers without a session. enable_captcha is 1 only when the stored value is exactly
// "1".
Reply packages(Call& call) {
  auto settings = call.storage.read([](SQLite::Database& db) {
    return nlohmann::json{{"enable_captcha", setting(db, "enable_captcha") == "1" ? 1 : 0},
                          {"captcha_site_key", setting(db, "captcha_site_key")},
                          {"google_client_id", setting(db, "google_client_id")}};
  });
  return ok().with("settings", std::move(settings));
}

// Test hook: sets a company's alert (idempresa, default the demo company); an empty alert clears it.
Reply setSunatAlert(Call& call) {
  // The company must exist first; otherwise nothing is touched and 404 is returned.
  // Delete-then-insert leaves at most one row for the company from this hook.
  auto companyId = call.integer("idempresa").value_or(1);
  auto alert = call.text("alert", "");
  bool known = call.storage.transaction([&](SQLite::Database& db) {
    SQLite::Statement company(db, "SELECT 1 FROM companies WHERE id = ?");
    SQLite::bind(company, companyId);
    if (!company.executeStep()) return false;
    SQLite::Statement clear(db, "DELETE FROM sunat_alerts WHERE idempresa = ?");
    SQLite::bind(clear, companyId);
    clear.exec();
    if (alert.empty()) return true;
    SQLite::Statement insert(db, "INSERT INTO sunat_alerts(idempresa, alert) VALUES(?, ?)");
    SQLite::bind(insert, companyId, alert);
    insert.exec();
    return true;
  });
  if (!known) return fail(404, "Empresa no encontrada");
  return ok({{"idempresa", companyId}, {"alert", alert.empty() ? nlohmann::json(nullptr) : nlohmann::json(alert)}});
}

nlohmann::json mailJson(const Mail& mail) {
  return {{"to", mail.to}, {"subject", mail.subject}, {"date", mail.date}, {"body", mail.body}};
}

// Test hook: the last message sent to each address; with `email`, only that address's (or null).
Reply outbox(Call& call) {
  // The asked address is normalized, and stored addresses are lowercased below, so case does not
  // matter when matching.
  auto wanted = session::normalizeEmail(call.text("email", ""));
  auto mails = readMails(call.options.dataDir);
  auto last = nlohmann::json::object();
  // An entry that comes later in readMails' list replaces an earlier one for the same lowercased
  // address.
  for (const auto& mail : mails) last[session::lowerAscii(mail.to)] = mailJson(mail);
  if (wanted.empty()) return ok({{"mails", std::move(last)}});
  auto it = last.find(wanted);
  return ok({{"mail", it == last.end() ? nlohmann::json(nullptr) : *it}});
}

}  // namespace

// The two test hooks are only registered when the options have faults on. Without it,
// "/_sunat_alert" and "/_outbox" are not registered by this function.
void registerSessionOperations(Registry& registry) {
  registry.post("/login", Access::open(), login);
  registry.get("/user_companies", Access::signedIn(), userCompanies);
  registry.get("/my_permissions", Access::signedIn(), myPermissions);
  registry.post("/select_context", Access::signedIn(), selectContext);
  registry.get("/pos_invoices/get_sunat_messages", Access::signedIn(), sunatMessages);
  registry.get("/packages", Access::open(), packages);
  registerRegistrationOperations(registry);
  registerPasswordResetOperations(registry);
  registerLookupOperations(registry);
  if (registry.options().faults) {
    registry.post("/_sunat_alert", Access::open(), setSunatAlert);
    registry.get("/_outbox", Access::open(), outbox);
  }
}

}  // namespace qm::sandbox
