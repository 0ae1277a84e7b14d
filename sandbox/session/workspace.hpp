#pragma once
// What a signed-in user sees of their workspaces: the user record that sign-in, registration and
// switching answer, the company entries with the branches the user may enter, and the permission
// entries of a role.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sandbox/core/reply.hpp"

namespace qm::sandbox::session {

struct Workspace {
  std::int64_t companyId = 0;
  std::int64_t branchId = 0;
};

// The name of a role level (1-7); "" for any other number.
std::string_view roleName(int level);

// Where a sign-in starts: the first company (lowest id) the user actively belongs to that has a
// branch they may use, and its main branch (else the lowest id they may use). Nothing when none.
std::optional<Workspace> defaultWorkspace(SQLite::Database& db, std::int64_t userId);

enum class WorkspaceCheck { Allowed, NotMember, BranchRefused };
// Whether the user may work in this company and branch (owners in every branch of theirs).
WorkspaceCheck checkWorkspace(SQLite::Database& db, std::int64_t userId, const Workspace& workspace);

// {id, module, has_permission} for every permission, as the company grants them to the role.
nlohmann::json permissionEntries(SQLite::Database& db, std::int64_t companyId, int role);
// The user's role level in the company; 0 when not an active member.
int roleIn(SQLite::Database& db, std::int64_t userId, std::int64_t companyId);
// Every company the user actively belongs to, each with the branches they may enter.
nlohmann::json companyEntries(SQLite::Database& db, std::int64_t userId);
// The branch as the user record carries it (`location`); null when there is no such branch.
nlohmann::json locationJson(SQLite::Database& db, std::int64_t branchId);

// The user record for this workspace (companyId 0: none): name, username, email, roleid,
// permissions, employe_id, location, estado_caja, companies. The token is the caller's to add.
nlohmann::json userRecord(SQLite::Database& db, std::int64_t userId, const Workspace& workspace);
// HTTP 200 with `token` and the user record's members at the top level, as sign-in answers.
Reply signedInReply(const nlohmann::json& record, const std::string& token, std::string message);

}  // namespace qm::sandbox::session
