#pragma once
// The sandbox's state: one SQLite file, sandbox.db in the data folder. One connection behind a
// mutex: requests take turns, which is plenty for one shop on loopback and gives every operation
// a consistent view without further thought.
//
// Money and quantities are stored as exact decimal text ("24.90", "40.000") and computed with
// qm::Decimal, never as REAL.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <SQLiteCpp/VariadicBind.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/core/call.hpp"
#include "sandbox/core/reply.hpp"
#include "sandbox/core/sandbox_api.hpp"

namespace qm::sandbox {

// One step of the schema or its data. Applied once, in version order, each in its own
// transaction; a shipped step is never edited, a change is a new step.
struct Migration {
  int version;
  std::string_view description;
  std::string_view sql;  // run first; may be empty
  // Data steps that need code (hashing the demo passwords); may be null.
  void (*apply)(SQLite::Database& db, const SandboxOptions& options) = nullptr;
};

class Storage {
 public:
  // Opens (or creates, owner-only) dataDir/sandbox.db and applies the migrations not yet applied.
  static std::expected<std::unique_ptr<Storage>, std::string> open(const std::filesystem::path& dataDir,
                                                                   const SandboxOptions& options,
                                                                   std::span<const Migration> migrations);
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // Runs f(db) in one transaction, committed when f returns. An exception rolls it back and
  // propagates (the dispatcher turns it into a 500 answer). Do not nest.
  template <class F>
  auto transaction(F&& f) -> std::invoke_result_t<F, SQLite::Database&> {
    std::lock_guard lock(mutex_);
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    if constexpr (std::is_void_v<std::invoke_result_t<F, SQLite::Database&>>) {
      f(*db_);
      tx.commit();
    } else {
      auto result = f(*db_);
      tx.commit();
      return result;
    }
  }

  // What an operation that writes runs: body(db) in one transaction, answering its reply. A
  // refusal (a reply of 400 or above) rolls back whatever the body wrote before refusing, as an
  // exception does; any other reply commits. Do not nest.
  template <class F>
  Reply transactionOrRefuse(F&& body) {
    std::lock_guard lock(mutex_);
    SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    Reply reply = body(*db_);
    if (reply.status < 400) tx.commit();
    return reply;
  }

  // Runs f(db) holding the connection, without a transaction: single reads.
  template <class F>
  auto read(F&& f) -> std::invoke_result_t<F, SQLite::Database&> {
    std::lock_guard lock(mutex_);
    return f(*db_);
  }

  const std::filesystem::path& file() const { return file_; }
  std::vector<int> appliedVersions();

 private:
  Storage(std::filesystem::path file, std::unique_ptr<SQLite::Database> db);
  std::filesystem::path file_;
  std::mutex mutex_;
  std::unique_ptr<SQLite::Database> db_;
};

// The current row as a JSON object named by column: INTEGER and REAL as numbers, TEXT as text,
// NULL as null, BLOB as text.
nlohmann::json rowJson(SQLite::Statement& row);

// Every row of a query as a JSON array of objects.
template <class... Args>
nlohmann::json selectAll(SQLite::Database& db, const std::string& sql, const Args&... binds) {
  SQLite::Statement query(db, sql);
  if constexpr (sizeof...(Args) > 0) SQLite::bind(query, binds...);
  auto rows = nlohmann::json::array();
  while (query.executeStep()) rows.push_back(rowJson(query));
  return rows;
}

// The first row of a query as a JSON object, or null when there is none.
template <class... Args>
nlohmann::json selectOne(SQLite::Database& db, const std::string& sql, const Args&... binds) {
  SQLite::Statement query(db, sql);
  if constexpr (sizeof...(Args) > 0) SQLite::bind(query, binds...);
  if (!query.executeStep()) return nullptr;
  return rowJson(query);
}

// One statement that answers no rows.
template <class... Args>
void run(SQLite::Database& db, const std::string& sql, const Args&... binds) {
  SQLite::Statement statement(db, sql);
  if constexpr (sizeof...(Args) > 0) SQLite::bind(statement, binds...);
  statement.exec();
}

// An INSERT; answers the new row's id.
template <class... Args>
std::int64_t insert(SQLite::Database& db, const std::string& sql, const Args&... binds) {
  run(db, sql, binds...);
  return db.getLastInsertRowid();
}

// The branch a request is about: `loc` when sent (one the caller may use), else the session's;
// 422 without any, 403 for a branch the caller may not use.
std::expected<std::int64_t, Reply> branchOf(Call& call);

// The search text anywhere in a column, its own '%' and '_' taken literally (ESCAPE '\').
std::string containsPattern(std::string_view text);

}  // namespace qm::sandbox
