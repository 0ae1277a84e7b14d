/*
 * Shared helpers for company settings operations. They trim request fields and parse flags, check
 * text length in characters, and verify the company and branch, turning failures into 403, 404 or
 * 422 replies. They also read the config version and the snapshot that configWrite compares before
 * and after a write.
 */
#include "sandbox/company/company_scope.hpp"

#include <algorithm>
#include <cctype>

#include "client/shared/text.hpp"
#include "sandbox/session/credentials.hpp"

namespace qm::sandbox::company {

std::optional<std::string> sentText(const Call& call, std::string_view field) {
  auto value = call.text(field);
  if (!value) return std::nullopt;
  return qm::trimmed(*value);
}

std::optional<int> flagOf(std::string_view text) {
  std::string t = qm::trimmed(text);
  // Each byte is lowercased through unsigned char, because passing a negative char to std::tolower
  // is undefined. So "SI" and "On" both count, while "yes" yields nothing.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (t == "1" || t == "true" || t == "on" || t == "si") return 1;
  if (t.empty() || t == "0" || t == "false" || t == "off" || t == "no") return 0;
  return std::nullopt;
}

std::optional<Reply> refuseLonger(const std::string& value, std::size_t max, std::string_view label) {
  auto count = session::characterCount(value);
  // Text that characterCount cannot count is refused as invalid rather than measured.
  if (!count) return fail(422, std::string(label) + ": el texto no es válido");
  if (*count > max) return fail(422, std::string(label) + " admite como máximo " + std::to_string(max) + " caracteres");
  return std::nullopt;
}

std::optional<Reply> requireCompany(const Call& call) {
  if (call.user().companyId <= 0) return fail(403, kNoCompany);
  return std::nullopt;
}

bool branchOfCompany(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId) {
  SQLite::Statement query(db, "SELECT 1 FROM locations WHERE id = ? AND idempresa = ?");
  SQLite::bind(query, branchId, companyId);
  return query.executeStep();
}

std::expected<std::int64_t, Reply> branchOf(const Call& call, SQLite::Database& db, std::string_view field) {
  std::int64_t branch = call.user().branchId;
  // A sent but blank field falls back to the session's branch. A non-blank one must be an integer,
  // so loc=abc gives 422, while an omitted loc uses user().branchId.
  if (auto sent = sentText(call, field); sent && !sent->empty()) {
    auto id = call.integer(field);
    if (!id) return std::unexpected(fail(422, "Sucursal inválida"));
    branch = *id;
  }
  // Ids of 0 or below skip the query. A branch of another company answers 404 exactly like a
  // missing one.
  if (branch <= 0 || !branchOfCompany(db, call.user().companyId, branch))
    return std::unexpected(fail(404, kBranchNotFound));
  return branch;
}

std::int64_t configVersion(SQLite::Database& db, std::int64_t companyId) {
  SQLite::Statement query(db, "SELECT config_version FROM companies WHERE id = ?");
  SQLite::bind(query, companyId);
  // An unknown company reads as version 0.
  return query.executeStep() ? query.getColumn(0).getInt64() : 0;
}

// Rows are ordered so that two reads of unchanged data compare equal, and the certificate is
// hex-encoded so the blob fits in JSON. certificate_name and certificate_expires are not selected,
// so changing only them leaves the snapshot equal.
nlohmann::json configSnapshot(SQLite::Database& db, std::int64_t companyId) {
  return {
      {"company", selectAll(db,
                            "SELECT razon_social, ncomercial, ruc, direccion, ubigeo, telefono, email, logo,"
                            " lookup_token FROM companies WHERE id = ?",
                            companyId)},
      {"tax", selectAll(db, "SELECT * FROM company_tax_defaults WHERE idempresa = ?", companyId)},
      {"locations", selectAll(db, "SELECT * FROM locations WHERE idempresa = ? ORDER BY id", companyId)},
      {"credentials", selectAll(db,
                                "SELECT k.loc_id, k.usuariosol, k.clavesol, hex(k.certificate) AS certificate,"
                                " k.certificate_password, k.gre_client_id, k.gre_client_secret, k.gre_username,"
                                " k.gre_password FROM location_credentials k JOIN locations l ON l.id = k.loc_id"
                                " WHERE l.idempresa = ? ORDER BY k.loc_id",
                                companyId)},
      {"series", selectAll(db,
                           "SELECT id, loc_id, idtipocomprobante, serie, active FROM series WHERE idempresa = ?"
                           " ORDER BY id",
                           companyId)},
  };
}

}  // namespace qm::sandbox::company
