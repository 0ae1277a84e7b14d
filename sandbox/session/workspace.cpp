/*
 * Works out, from SQLite, which companies and branches a signed-in user may enter and what the
 * user record shows for one of them. Membership is an active row in company_users, and branch
 * access comes from the owner flag or a user_locations row. kAllowedBranches holds that rule once.
 * defaultWorkspace, checkWorkspace and companyEntries all use it, so sign-in, switching and the
 * company list agree on the same branches. userRecord builds the answer from roleIn,
 * permissionEntries, locationJson and companyEntries, and signedInReply lifts its members beside
 * the token.
 */
#include "sandbox/session/workspace.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <array>
#include <vector>

#include "sandbox/core/storage.hpp"

namespace qm::sandbox::session {

namespace {

// The branches of a company a user may enter: all of them for its owner, else those assigned.
// Main branch first. A trade name left empty reads as the legal name.
constexpr const char* kAllowedBranches =
    "SELECT l.id, l.name, CASE WHEN c.ncomercial = '' THEN c.razon_social ELSE c.ncomercial END AS ncomercial,"
    " l.address, c.logo, l.codlocal"
    " FROM locations l JOIN companies c ON c.id = l.idempresa"
    " JOIN company_users cu ON cu.idempresa = l.idempresa AND cu.user_id = ? AND cu.status = 'active'"
    " WHERE l.idempresa = ? AND (cu.is_owner = 1 OR EXISTS("
    "  SELECT 1 FROM user_locations ul WHERE ul.user_id = cu.user_id AND ul.loc_id = l.id))"
    " ORDER BY l.is_main DESC, l.id";

}  // namespace

std::string_view roleName(int level) {
  static constexpr std::array<std::string_view, 7> kNames{
      "Persona de ventas", "Gerente de inventario", "Gerente de proyecto",       "Gerente de ventas",
      "Contador",          "Gerente de negocios",   "Propietario de la empresa",
  };
  if (level < 1 || level > 7) return "";
  // Level n reads kNames[n - 1]; for example, level 4 gives index 3, "Gerente de ventas".
  return kNames[static_cast<size_t>(level - 1)];
}

// All company ids are read out before any branch query is prepared, so the companies statement is
// finished before the next one steps.
std::optional<Workspace> defaultWorkspace(SQLite::Database& db, std::int64_t userId) {
  SQLite::Statement companies(db,
                              "SELECT idempresa FROM company_users WHERE user_id = ? AND status = 'active'"
                              " ORDER BY idempresa");
  SQLite::bind(companies, userId);
  std::vector<std::int64_t> ids;
  while (companies.executeStep()) ids.push_back(companies.getColumn(0).getInt64());
  for (auto companyId : ids) {
    // Appending LIMIT works because kAllowedBranches ends in its ORDER BY, so the single row is
    // the main branch, or else the lowest allowed id.
    SQLite::Statement branch(db, std::string(kAllowedBranches) + " LIMIT 1");
    // The bind order follows the placeholders in kAllowedBranches: cu.user_id first, then
    // l.idempresa.
    SQLite::bind(branch, userId, companyId);
    // A company where the user has no allowed branch is skipped, and the next company id is tried.
    if (branch.executeStep()) return Workspace{companyId, branch.getColumn(0).getInt64()};
  }
  return std::nullopt;
}

WorkspaceCheck checkWorkspace(SQLite::Database& db, std::int64_t userId, const Workspace& workspace) {
  if (roleIn(db, userId, workspace.companyId) == 0) return WorkspaceCheck::NotMember;
  // Wrapping kAllowedBranches as a subquery keeps its company filter, so a branch of another
  // company never matches. The three binds are user, company, then branch id.
  SQLite::Statement branch(db, std::string("SELECT 1 FROM (") + kAllowedBranches + ") WHERE id = ?");
  SQLite::bind(branch, userId, workspace.companyId, workspace.branchId);
  return branch.executeStep() ? WorkspaceCheck::Allowed : WorkspaceCheck::BranchRefused;
}

nlohmann::json permissionEntries(SQLite::Database& db, std::int64_t companyId, int role) {
  // The role is bound twice: once for the ">= 7" test, which grants every permission at level 7 or
  // above, and once for the join. The LEFT JOIN keeps every permission row; for example, role 3
  // gets 1 only where a role_permissions row for this company and role exists.
  return selectAll(db,
                   "SELECT p.id, p.module, CASE WHEN ? >= 7 OR rp.permission_id IS NOT NULL THEN 1 ELSE 0 END"
                   " AS has_permission"
                   " FROM permissions p LEFT JOIN role_permissions rp"
                   "  ON rp.permission_id = p.id AND rp.idempresa = ? AND rp.roleid = ?"
                   " ORDER BY p.id",
                   role, companyId, role);
}

int roleIn(SQLite::Database& db, std::int64_t userId, std::int64_t companyId) {
  SQLite::Statement member(
      db, "SELECT roleid FROM company_users WHERE user_id = ? AND idempresa = ? AND status = 'active'");
  SQLite::bind(member, userId, companyId);
  // When there is no active row the result is 0, so callers read 0 as "not a member".
  return member.executeStep() ? member.getColumn(0).getInt() : 0;
}

nlohmann::json companyEntries(SQLite::Database& db, std::int64_t userId) {
  auto companies = selectAll(db,
                             "SELECT c.id, c.id AS empresa_id, c.razon_social AS cname,"
                             " CASE WHEN c.ncomercial = '' THEN c.razon_social ELSE c.ncomercial END AS ncomercial,"
                             " c.ruc, c.logo, cu.roleid, cu.is_owner"
                             " FROM company_users cu JOIN companies c ON c.id = cu.idempresa"
                             " WHERE cu.user_id = ? AND cu.status = 'active' ORDER BY c.id",
                             userId);
  for (auto& company : companies) {
    // A stored roleid outside 1-7 gets an empty role_name.
    company["role_name"] = roleName(company["roleid"].get<int>());
    auto branches = selectAll(db, kAllowedBranches, userId, company["id"].get<std::int64_t>());
    // This copies the list before the move below, so both keys carry the same branches; swapping
    // the two lines would leave "locations" empty.
    company["locations"] = branches;
    company["branches"] = std::move(branches);
  }
  return companies;
}

nlohmann::json locationJson(SQLite::Database& db, std::int64_t branchId) {
  return selectOne(db,
                   "SELECT l.id, l.idempresa, l.currency, l.name,"
                   " CASE WHEN c.ncomercial = '' THEN c.razon_social ELSE c.ncomercial END AS ncomercial,"
                   " l.address, l.codlocal, c.logo, l.phone, l.email, l.ubigeo, l.departamento, l.provincia,"
                   " l.distrito, l.city, l.region, c.ruc, c.razon_social AS cname"
                   " FROM locations l JOIN companies c ON c.id = l.idempresa WHERE l.id = ?",
                   branchId);
}

nlohmann::json userRecord(SQLite::Database& db, std::int64_t userId, const Workspace& workspace) {
  auto record = selectOne(db, "SELECT id, name, username, email FROM users WHERE id = ?", userId);
  // When the user does not exist, the null record is returned as it is, with none of the members
  // below.
  if (record.is_null()) return record;
  // One employee record per user, the same one the session carries.
  auto employee = selectOne(db, "SELECT id FROM employees WHERE user_id = ?", userId);
  // A companyId of 0 means no workspace: roleid becomes 0 and permissions an empty array.
  int role = workspace.companyId > 0 ? roleIn(db, userId, workspace.companyId) : 0;
  record["roleid"] = role;
  record["permissions"] =
      workspace.companyId > 0 ? permissionEntries(db, workspace.companyId, role) : nlohmann::json::array();
  record["employe_id"] = employee.is_null() ? nlohmann::json(nullptr) : employee["id"];
  // A branchId of 0 gives a null location without a query.
  record["location"] = workspace.branchId > 0 ? locationJson(db, workspace.branchId) : nlohmann::json(nullptr);
  record["estado_caja"] = nullptr;  // cash sessions come with the cash register
  record["companies"] = companyEntries(db, userId);
  return record;
}

Reply signedInReply(const nlohmann::json& record, const std::string& token, std::string message) {
  Reply reply = ok(nullptr, std::move(message));
  reply.with("token", token);
  // Each member of the record becomes a top-level member of the reply, after the token.
  for (const auto& [key, value] : record.items()) reply.with(key, value);
  return reply;
}

}  // namespace qm::sandbox::session
