#pragma once
// What every company settings operation shares: the caller's company and the branch a request is
// about, request field reading, and configuration writes that raise the company's
// config_version when (and only when) the stored configuration changed.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "sandbox/core/call.hpp"
#include "sandbox/core/reply.hpp"
#include "sandbox/core/storage.hpp"

namespace qm::sandbox::company {

inline constexpr const char* kNoCompany = "Elige una empresa para continuar";
inline constexpr const char* kBranchNotFound = "Sucursal no encontrada";

template <class... Args>
void exec(SQLite::Database& db, const std::string& sql, const Args&... binds) {
  SQLite::Statement statement(db, sql);
  if constexpr (sizeof...(Args) > 0) SQLite::bind(statement, binds...);
  statement.exec();
}

// The trimmed text of a field the request carries; nothing when it was not sent.
std::optional<std::string> sentText(const Call& call, std::string_view field);
// "1", "true", "on", "si" -> 1; "0", "false", "off", "" -> 0; anything else nothing.
std::optional<int> flagOf(std::string_view text);
// At most `max` characters (not bytes); the refusal names the field.
std::optional<Reply> refuseLonger(const std::string& value, std::size_t max, std::string_view label);

// 403 when the session has no company chosen.
std::optional<Reply> requireCompany(const Call& call);
// The branch named by the request's `field` ("loc"), else the session's; it must belong to the
// caller's company (404 otherwise).
std::expected<std::int64_t, Reply> branchOf(const Call& call, SQLite::Database& db, std::string_view field = "loc");
bool branchOfCompany(SQLite::Database& db, std::int64_t companyId, std::int64_t branchId);

std::int64_t configVersion(SQLite::Database& db, std::int64_t companyId);

// Everything a company's clients configure from, as one value to compare before and after a write.
nlohmann::json configSnapshot(SQLite::Database& db, std::int64_t companyId);

// Runs write(db) as Storage::transactionOrRefuse does (a refusal rolls it back); otherwise
// config_version is raised when the snapshot moved, and the answer carries the resulting
// `config_version`.
template <class F>
Reply configWrite(Call& call, F&& write) {
  auto companyId = call.user().companyId;
  return call.storage.transactionOrRefuse([&](SQLite::Database& db) -> Reply {
    auto before = configSnapshot(db, companyId);
    Reply reply = write(db);
    if (reply.status >= 400) return reply;
    if (configSnapshot(db, companyId) != before)
      exec(db, "UPDATE companies SET config_version = config_version + 1 WHERE id = ?", companyId);
    if (reply.isEnvelope()) reply.with("config_version", configVersion(db, companyId));
    return reply;
  });
}

}  // namespace qm::sandbox::company
