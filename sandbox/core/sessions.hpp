#pragma once
// Bearer-token sessions: who is signed in, in which company and branch, with which role.
#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::sandbox {

struct Session {
  std::int64_t userId = 0;
  std::int64_t employeeId = 0;   // 0 when the user has no employee record
  std::int64_t companyId = 0;    // 0 before a workspace is chosen
  std::int64_t branchId = 0;     // "X-Location" when sent, else the session's branch; 0 when none
  int role = 0;                  // role level 1-7 in the company
  bool owner = false;            // the company's owner works in every branch
  std::vector<int> permissions;  // module keys and permission ids granted to the role

  // Role 7 passes every test; otherwise the key must be granted.
  bool may(int permissionOrModule) const;
};

struct NewSession {
  std::int64_t userId = 0;
  std::int64_t companyId = 0;  // 0: none chosen yet
  std::int64_t branchId = 0;   // 0: none chosen yet
  std::chrono::seconds lifetime = std::chrono::hours(12);
};

// Returns the bearer token; only its hash is stored.
std::expected<std::string, std::string> createSession(SQLite::Database& db, const NewSession& spec);
// A live session (not expired, user not banned, still a member of its company), with the role and
// permissions the company gives the user now. branchId is the session's own branch.
std::optional<Session> findSession(SQLite::Database& db, std::string_view token);
void endSession(SQLite::Database& db, std::string_view token);
// Whether the user may work in this branch of the session's company.
bool mayUseBranch(SQLite::Database& db, const Session& session, std::int64_t branchId);

}  // namespace qm::sandbox
