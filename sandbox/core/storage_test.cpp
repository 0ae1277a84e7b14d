/*
 * Exercises Storage on a real database in a temporary folder. Opening a fresh folder applies a
 * versioned list of migration steps and records their versions. A failing step is undone and
 * retried on the next open. transactionOrRefuse keeps or undoes a body's writes according to its
 * reply. The select helpers turn rows into JSON with their column types. Each test opens its own
 * Storage, and the helpers count and tableExists read through Storage::read.
 */
#include "sandbox/core/storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sandbox/core/test_support.hpp"

namespace qm::sandbox {

namespace {

std::int64_t count(Storage& storage, const std::string& sql) {
  return storage.read([&](SQLite::Database& db) { return db.execAndGet(sql).getInt64(); });
}

bool tableExists(Storage& storage, const std::string& name) {
  return storage.read([&](SQLite::Database& db) { return db.tableExists(name); });
}

// Steps of a small schema: SQL alone, and SQL followed by code.
void seedNames(SQLite::Database& db, const SandboxOptions& options) {
  // A step's code runs after its own SQL, when the names table from step 1 already exists; it
  // stores the options' demo password, which the first test then looks for.
  SQLite::Statement insert(db, "INSERT INTO names(name) VALUES(?)");
  insert.bind(1, options.demoPassword);
  insert.exec();
}
// Versions rise but skip 3; the first test expects appliedVersions to report exactly 1, 2 and 4,
// so increasing order is enough and consecutive numbers are not needed.
const Migration kSteps[] = {
    {1, "tablas", "CREATE TABLE names(id INTEGER PRIMARY KEY, name TEXT)"},
    {2, "datos", "INSERT INTO names(name) VALUES ('uno'), ('dos')", seedNames},
    {4, "vista", "CREATE VIEW named AS SELECT name FROM names"},
};

}  // namespace

TEST(Storage, FreshFolderGetsEveryStepOwnerOnly) {
  testing::TempDir parent;
  // Two levels that do not exist yet, so open has to create the whole path and not only the last
  // folder.
  auto dir = parent.path / "datos" / "sandbox";
  auto storage = Storage::open(dir, testing::testOptions(dir), kSteps).value();
  EXPECT_EQ(storage->appliedVersions(), std::vector<int>({1, 2, 4}));
  EXPECT_EQ(count(*storage, "SELECT COUNT(*) FROM names WHERE name = 'demo1234'"), 1);  // the step's code ran
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  // Only the permission bits are compared: the folder must be 0700 and the database file 0600.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir / "sandbox.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The write-ahead log file may not exist at this point, so its mode is checked only when it is
  // there.
  if (stat((dir / "sandbox.db-wal").c_str(), &info) == 0) {
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(storage->read([](SQLite::Database& db) { return db.execAndGet("PRAGMA journal_mode").getString(); }),
            "wal");
  EXPECT_EQ(count(*storage, "PRAGMA foreign_keys"), 1);
}

TEST(Storage, AFailingStepLeavesNoTraceAndIsRetriedNextTime) {
  testing::TempDir dir;
  auto options = testing::testOptions(dir.path);
  const Migration broken[] = {
      {1, "uno", "CREATE TABLE a(x INTEGER)"},
      {2, "dos", "CREATE TABLE b(x INTEGER); INSERT INTO nowhere VALUES (1)"},
  };
  // Step 2's second statement names a missing table, so the whole step, including the CREATE TABLE
  // b before it, must be undone and open must fail.
  auto failed = Storage::open(dir.path, options, broken);
  ASSERT_FALSE(failed);
  // The error names the failing step by version and title.
  EXPECT_NE(failed.error().find("migración 2 (dos)"), std::string::npos) << failed.error();

  const Migration fixed[] = {
      {1, "uno", "CREATE TABLE a(x INTEGER)"},
      {2, "dos", "CREATE TABLE b(x INTEGER)"},
      {5, "cinco", "INSERT INTO b VALUES (5)"},
  };
  // Reopening with a corrected step 2 and a new step 5 runs only the versions not yet recorded.
  auto storage = Storage::open(dir.path, options, fixed).value();
  EXPECT_EQ(storage->appliedVersions(), std::vector<int>({1, 2, 5}));  // 1 was kept, not run twice
  // Table b comes from the corrected step, which shows the failed attempt left nothing behind that
  // would make CREATE TABLE b fail.
  EXPECT_TRUE(tableExists(*storage, "b"));
  EXPECT_EQ(count(*storage, "SELECT COUNT(*) FROM b"), 1);
  // Closes the store before the next opens on the same folder.
  storage.reset();

  // A database written by a newer sandbox, or a list out of order, is refused.
  const Migration older[] = {{1, "uno", "CREATE TABLE a(x INTEGER)"}};
  // The database already records versions 2 and 5, which this list lacks, so opening with it is
  // refused.
  EXPECT_FALSE(Storage::open(dir.path, options, older));
  const Migration unordered[] = {{2, "dos", ""}, {1, "uno", ""}};
  // Versions in descending order are refused.
  EXPECT_FALSE(Storage::open(dir.path, options, unordered));
  // An empty folder path is refused too.
  EXPECT_FALSE(Storage::open("", options, fixed));
}

TEST(Storage, ARefusalOrAnExceptionRollsTheWritesBack) {
  testing::TempDir dir;
  auto storage = Storage::open(dir.path, testing::testOptions(dir.path), kSteps).value();
  // Each case inserts a row named after itself, then replies or throws; only the two success
  // replies keep the row, while the 422 and 404 refusals and the exception undo it.
  struct Case {
    const char* name;
    Reply reply;
    bool throws;
    bool kept;
  } cases[] = {
      {"ok", ok(nullptr, "Guardado"), false, true},
      {"created", created(), false, true},
      {"refused", fail(422, "No válido"), false, false},
      {"not found", fail(404, "No existe"), false, false},
      {"thrown", ok(), true, false},
  };
  for (const auto& c : cases) {
    auto write = [&](SQLite::Database& db) -> Reply {
      run(db, "INSERT INTO names(name) VALUES(?)", std::string(c.name));
      if (c.throws) throw std::runtime_error("falla");
      return c.reply;
    };
    if (c.throws) {
      EXPECT_THROW(storage->transactionOrRefuse(write), std::runtime_error);
    } else {
      auto answer = storage->transactionOrRefuse(write);
      EXPECT_EQ(answer.status, c.reply.status) << c.name;
      EXPECT_EQ(answer.payload(), c.reply.payload()) << c.name;  // the body's reply, as it was
    }
    // The row's name is the case name, so each case counts only its own insert.
    auto stored = count(*storage, "SELECT COUNT(*) FROM names WHERE name = '" + std::string(c.name) + "'");
    EXPECT_EQ(stored, c.kept ? 1 : 0) << c.name;
  }
}

TEST(Storage, SelectHelpersKeepColumnTypes) {
  testing::TempDir dir;
  auto storage = Storage::open(dir.path, testing::testOptions(dir.path), kSteps).value();
  // The filter id >= 2 leaves the second seeded name and the row seedNames added. Integers stay
  // numbers, text stays strings, and a NULL column becomes JSON null.
  auto rows = storage->read([](SQLite::Database& db) {
    return selectAll(db, "SELECT id, name, length(name) AS size, NULL AS nada FROM names WHERE id >= ? ORDER BY id",
                     std::int64_t{2});
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"id":2,"name":"dos","size":3,"nada":null})"));
  auto none = storage->read(
      [](SQLite::Database& db) { return selectOne(db, "SELECT id FROM names WHERE name = ?", std::string("X999")); });
  EXPECT_TRUE(none.is_null());
}

}  // namespace qm::sandbox
