#include "sandbox/core/storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sandbox/core/schema.hpp"
#include "sandbox/core/test_support.hpp"

namespace qm::sandbox {

namespace {

std::int64_t count(Storage& storage, const std::string& sql) {
  return storage.read([&](SQLite::Database& db) { return db.execAndGet(sql).getInt64(); });
}

bool tableExists(Storage& storage, const std::string& name) {
  return storage.read([&](SQLite::Database& db) { return db.tableExists(name); });
}

// Every step of the list, in order: later work appends steps.
std::vector<int> allVersions() {
  std::vector<int> out;
  for (const auto& m : migrations()) out.push_back(m.version);
  return out;
}

}  // namespace

TEST(Storage, FreshFolderGetsEveryStepOwnerOnly) {
  testing::TempDir parent;
  auto dir = parent.path / "datos" / "sandbox";
  auto storage = Storage::open(dir, testing::testOptions(dir), migrations()).value();
  EXPECT_EQ(storage->appliedVersions(), allVersions());
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir / "sandbox.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  if (stat((dir / "sandbox.db-wal").c_str(), &info) == 0) {
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(storage->read([](SQLite::Database& db) { return db.execAndGet("PRAGMA journal_mode").getString(); }),
            "wal");
  EXPECT_EQ(count(*storage, "PRAGMA foreign_keys"), 1);
}

TEST(Storage, RestartKeepsDataAndDoesNotSeedAgain) {
  testing::TempDir dir;
  std::string ownerHash;
  std::int64_t customers = 0, products = 0;
  {
    auto first = Server::start(testing::testOptions(dir.path), registerAllOperations).value();
    auto& storage = first->storage();
    customers = count(storage, "SELECT COUNT(*) FROM customers");
    products = count(storage, "SELECT COUNT(*) FROM products");
    storage.transaction([](SQLite::Database& db) {
      db.exec("INSERT INTO customers(idempresa, name, tipodoc, numdoc) VALUES (1, 'Nuevo', '1', '41234567')");
      db.exec("UPDATE series SET correlativo = 7 WHERE serie = 'B001'");
    });
    ownerHash = storage.read([](SQLite::Database& db) {
      return db.execAndGet("SELECT password_hash FROM users WHERE username = 'dueno'").getString();
    });
  }
  auto again = Server::start(testing::testOptions(dir.path), registerAllOperations).value();
  auto& storage = again->storage();
  EXPECT_EQ(storage.appliedVersions(), allVersions());
  EXPECT_EQ(count(storage, "SELECT COUNT(*) FROM customers"), customers + 1);
  EXPECT_EQ(count(storage, "SELECT COUNT(*) FROM products"), products);
  EXPECT_EQ(count(storage, "SELECT correlativo FROM series WHERE serie = 'B001'"), 7);
  EXPECT_EQ(storage.read([](SQLite::Database& db) {
    return db.execAndGet("SELECT password_hash FROM users WHERE username = 'dueno'").getString();
  }),
            ownerHash);
}

TEST(Storage, AFailingStepLeavesNoTraceAndIsRetriedNextTime) {
  testing::TempDir dir;
  auto options = testing::testOptions(dir.path);
  const Migration broken[] = {
      {1, "uno", "CREATE TABLE a(x INTEGER)"},
      {2, "dos", "CREATE TABLE b(x INTEGER); INSERT INTO nowhere VALUES (1)"},
  };
  auto failed = Storage::open(dir.path, options, broken);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("migración 2 (dos)"), std::string::npos) << failed.error();

  const Migration fixed[] = {
      {1, "uno", "CREATE TABLE a(x INTEGER)"},
      {2, "dos", "CREATE TABLE b(x INTEGER)"},
      {5, "cinco", "INSERT INTO b VALUES (5)"},
  };
  auto storage = Storage::open(dir.path, options, fixed).value();
  EXPECT_EQ(storage->appliedVersions(), std::vector<int>({1, 2, 5}));  // 1 was kept, not run twice
  EXPECT_TRUE(tableExists(*storage, "b"));
  EXPECT_EQ(count(*storage, "SELECT COUNT(*) FROM b"), 1);
  storage.reset();

  // A database written by a newer sandbox, or a list out of order, is refused.
  const Migration older[] = {{1, "uno", "CREATE TABLE a(x INTEGER)"}};
  EXPECT_FALSE(Storage::open(dir.path, options, older));
  const Migration unordered[] = {{2, "dos", ""}, {1, "uno", ""}};
  EXPECT_FALSE(Storage::open(dir.path, options, unordered));
  EXPECT_FALSE(Storage::open("", options, fixed));
}

TEST(Storage, SelectHelpersKeepColumnTypes) {
  testing::TempDir dir;
  auto storage = Storage::open(dir.path, testing::testOptions(dir.path), migrations()).value();
  auto rows = storage->read([](SQLite::Database& db) {
    return selectAll(db, "SELECT id, serie, correlativo, NULL AS nada FROM series WHERE loc_id = ? ORDER BY id",
                     std::int64_t{2});
  });
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"id":5,"serie":"B002","correlativo":0,"nada":null})"));
  auto none = storage->read(
      [](SQLite::Database& db) { return selectOne(db, "SELECT id FROM series WHERE serie = ?", std::string("X999")); });
  EXPECT_TRUE(none.is_null());
}

}  // namespace qm::sandbox
