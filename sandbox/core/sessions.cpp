/*
 * Keeps sign-in state in the sessions table, keyed by a hash of the bearer token, so the token
 * itself is only handed back to the caller. findSession rebuilds a Session from that row and
 * re-reads the user's company membership and role permissions on every call, so role changes apply
 * from the next request. mayUseBranch and Session::may answer the later per-request questions.
 */
#include "sandbox/core/sessions.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <algorithm>

#include "sandbox/core/secrets.hpp"

namespace qm::sandbox {

namespace {

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Role 7 or above passes every key; below that, the key must appear among permissions.
bool Session::may(int permissionOrModule) const {
  return role >= 7 || std::find(permissions.begin(), permissions.end(), permissionOrModule) != permissions.end();
}

std::expected<std::string, std::string> createSession(SQLite::Database& db, const NewSession& spec) {
  auto token = randomToken();
  if (!token) return token;
  auto now = nowSeconds();
  // NULLIF stores a company or branch of 0 as NULL. Expiry is now plus lifetime: the default 12
  // hours gives now + 43200 seconds.
  SQLite::Statement insert(db,
                           "INSERT INTO sessions(token_hash, user_id, idempresa, loc_id, created_at, expires_at)"
                           " VALUES(?, ?, NULLIF(?, 0), NULLIF(?, 0), ?, ?)");
  SQLite::bind(insert, sha256Hex(*token), spec.userId, spec.companyId, spec.branchId, now,
               now + static_cast<std::int64_t>(spec.lifetime.count()));
  insert.exec();
  return token;
}

std::optional<Session> findSession(SQLite::Database& db, std::string_view token) {
  if (token.empty()) return std::nullopt;
  // Expiry is strict (expires_at > now), and banned users match nothing. IFNULL turns an absent
  // company, branch or employee back into 0.
  SQLite::Statement query(db,
                          "SELECT s.user_id, IFNULL(s.idempresa, 0), IFNULL(s.loc_id, 0), IFNULL(e.id, 0)"
                          " FROM sessions s JOIN users u ON u.id = s.user_id"
                          " LEFT JOIN employees e ON e.user_id = s.user_id"
                          " WHERE s.token_hash = ? AND s.expires_at > ? AND u.banned = 0");
  SQLite::bind(query, sha256Hex(token), nowSeconds());
  if (!query.executeStep()) return std::nullopt;
  Session session;
  session.userId = query.getColumn(0).getInt64();
  session.companyId = query.getColumn(1).getInt64();
  session.branchId = query.getColumn(2).getInt64();
  session.employeeId = query.getColumn(3).getInt64();
  // Without a company there is no membership to check, so role stays 0 and permissions stay empty.
  if (session.companyId == 0) return session;

  SQLite::Statement member(db,
                           "SELECT roleid, is_owner FROM company_users"
                           " WHERE user_id = ? AND idempresa = ? AND status = 'active'");
  SQLite::bind(member, session.userId, session.companyId);
  if (!member.executeStep()) return std::nullopt;  // removed from the company since signing in
  session.role = member.getColumn(0).getInt();
  session.owner = member.getColumn(1).getInt() != 0;

  SQLite::Statement granted(db,
                            "SELECT permission_id FROM role_permissions WHERE idempresa = ? AND roleid = ?"
                            " ORDER BY permission_id");
  // Permissions come back in ascending order.
  SQLite::bind(granted, session.companyId, session.role);
  while (granted.executeStep()) session.permissions.push_back(granted.getColumn(0).getInt());
  return session;
}

void endSession(SQLite::Database& db, std::string_view token) {
  SQLite::Statement remove(db, "DELETE FROM sessions WHERE token_hash = ?");
  SQLite::bind(remove, sha256Hex(token));
  remove.exec();
}

bool mayUseBranch(SQLite::Database& db, const Session& session, std::int64_t branchId) {
  if (session.companyId == 0 || branchId <= 0) return false;
  // Binding the owner flag as 1 makes the OR true without consulting user_locations. A branch of
  // another company never matches.
  SQLite::Statement query(db,
                          "SELECT 1 FROM locations l WHERE l.id = ? AND l.idempresa = ? AND (? OR EXISTS("
                          " SELECT 1 FROM user_locations ul WHERE ul.user_id = ? AND ul.loc_id = l.id))");
  SQLite::bind(query, branchId, session.companyId, session.owner ? 1 : 0, session.userId);
  return query.executeStep();
}

}  // namespace qm::sandbox
