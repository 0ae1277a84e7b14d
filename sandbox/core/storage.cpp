/*
 * Opens the sandbox database file with owner-only permissions, tunes the connection and brings the
 * schema up to date. It applies each migration not yet recorded in schema_migrations in its own
 * transaction. It also holds helpers that handlers use with a Storage: resolving the request's
 * branch, building LIKE patterns and turning result rows into JSON.
 */
#include "sandbox/core/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/Exception.h>

#include <algorithm>

#include "sandbox/core/sessions.hpp"

namespace qm::sandbox {

namespace {

constexpr const char* kMigrationsTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations("
    " version INTEGER PRIMARY KEY,"
    " description TEXT NOT NULL,"
    " applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')))";

// SQLite gives the -wal and -shm files the mode of the database file, so creating that one
// owner-only is enough (and avoids touching the process-wide umask).
std::expected<void, std::string> createOwnerOnly(const std::filesystem::path& file) {
  // The mode argument applies only when the file is new; fchmod also narrows an existing file to
  // 0600.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("No se pudo crear " + file.string());
  ::fchmod(fd, 0600);
  ::close(fd);
  return {};
}

}  // namespace

Storage::Storage(std::filesystem::path file, std::unique_ptr<SQLite::Database> db)
    : file_(std::move(file)), db_(std::move(db)) {}

std::expected<std::unique_ptr<Storage>, std::string> Storage::open(const std::filesystem::path& dataDir,
                                                                   const SandboxOptions& options,
                                                                   std::span<const Migration> migrations) {
  if (dataDir.empty()) return std::unexpected("Falta la carpeta de datos del sandbox");
  // Versions must strictly increase, so 1, 2, 2 is refused at the second 2; this makes the last
  // entry the newest known version.
  for (size_t i = 1; i < migrations.size(); ++i)
    if (migrations[i].version <= migrations[i - 1].version)
      return std::unexpected("Las migraciones deben ir en orden creciente de versión (" +
                             std::to_string(migrations[i].version) + ")");
  std::error_code ec;
  // Whether the folder existed is read before creating it, so only a folder made here gets
  // owner-only permissions.
  bool existed = std::filesystem::exists(dataDir, ec);
  std::filesystem::create_directories(dataDir, ec);
  if (ec) return std::unexpected("No se pudo crear " + dataDir.string() + ": " + ec.message());
  // A folder we make holds sessions and password hashes: owner-only. One given to us is left as it is.
  if (!existed) std::filesystem::permissions(dataDir, std::filesystem::perms::owner_all, ec);
  auto file = dataDir / "sandbox.db";
  if (auto made = createOwnerOnly(file); !made) return std::unexpected(made.error());

  std::unique_ptr<Storage> storage;
  try {
    // The connection waits up to 5000 ms on a busy database before failing.
    auto db = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA synchronous=NORMAL");
    db->exec("PRAGMA foreign_keys=ON");
    // Search pages over a 100,000-product catalogue stay in memory (64 MB at most).
    db->exec("PRAGMA cache_size=-65536");
    db->exec(kMigrationsTable);
    storage.reset(new Storage(file, std::move(db)));
  } catch (const std::exception& e) {
    return std::unexpected("No se pudo abrir " + file.string() + ": " + e.what());
  }

  auto applied = storage->appliedVersions();
  int newest = applied.empty() ? 0 : applied.back();
  // A database carrying a version above the newest migration known here is refused rather than
  // opened.
  if (!migrations.empty() && newest > migrations.back().version)
    return std::unexpected("La base " + file.string() + " es de una versión más nueva del sandbox (" +
                           std::to_string(newest) + ")");
  for (const auto& step : migrations) {
    // applied comes sorted by ORDER BY, so binary_search holds. A lower version missing from the
    // database still runs even when newer ones are recorded.
    if (std::binary_search(applied.begin(), applied.end(), step.version)) continue;
    try {
      // The SQL, the code step and the version record share one transaction. A failing step leaves
      // neither its changes nor its record, and the next start tries it again.
      storage->transaction([&](SQLite::Database& db) {
        if (!step.sql.empty()) db.exec(std::string(step.sql));
        if (step.apply) step.apply(db, options);
        SQLite::Statement mark(db, "INSERT INTO schema_migrations(version, description) VALUES(?, ?)");
        SQLite::bind(mark, step.version, std::string(step.description));
        mark.exec();
      });
    } catch (const std::exception& e) {
      return std::unexpected("Falló la migración " + std::to_string(step.version) + " (" +
                             std::string(step.description) + "): " + e.what());
    }
  }
  return storage;
}

std::vector<int> Storage::appliedVersions() {
  return read([](SQLite::Database& db) {
    std::vector<int> versions;
    SQLite::Statement query(db, "SELECT version FROM schema_migrations ORDER BY version");
    while (query.executeStep()) versions.push_back(query.getColumn(0).getInt());
    return versions;
  });
}

std::expected<std::int64_t, Reply> branchOf(Call& call) {
  const auto& user = call.user();
  auto wanted = call.integer("loc");
  // When loc is absent or equals the session's branch, the session's branch is used, with 422 when
  // that is 0. Any other loc, say 5 while the session is on 3, goes through mayUseBranch and gives
  // 403 when refused.
  if (!wanted || *wanted == user.branchId) {
    if (user.branchId > 0) return user.branchId;
    return std::unexpected(fail(422, "Selecciona una sede"));
  }
  bool allowed = call.storage.read([&](SQLite::Database& db) { return mayUseBranch(db, user, *wanted); });
  if (!allowed) return std::unexpected(fail(403, kBranchRefused));
  return *wanted;
}

std::string containsPattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    // Each of the three special characters gets a backslash: "50%_a" becomes "%50\%\_a%".
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

nlohmann::json rowJson(SQLite::Statement& row) {
  auto object = nlohmann::json::object();
  for (int i = 0; i < row.getColumnCount(); ++i) {
    auto column = row.getColumn(i);
    // Columns with the same name share one key, so a later one overwrites an earlier one.
    auto& value = object[row.getColumnName(i)];
    if (column.isInteger()) {
      value = column.getInt64();
    } else if (column.isFloat()) {
      value = column.getDouble();
    } else if (column.isNull()) {
      value = nullptr;
    } else {
      value = column.getString();
    }
  }
  return object;
}

}  // namespace qm::sandbox
