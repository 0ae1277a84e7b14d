/*
 * Checks the migration list against real storage: a fresh folder gets every step, and a restarted
 * server keeps its data without running the seed again.
 */
#include "sandbox/schema_list.hpp"

#include <gtest/gtest.h>

#include "sandbox/core/test_support.hpp"
#include "sandbox/operations.hpp"

namespace qm::sandbox {

namespace {

// Runs a query that yields one integer, such as a COUNT(*), inside a read.
std::int64_t count(Storage& storage, const std::string& sql) {
  return storage.read([&](SQLite::Database& db) { return db.execAndGet(sql).getInt64(); });
}

// Every step of the list, in order: later work appends steps.
std::vector<int> allVersions() {
  // Versions are collected in list order, so comparing with appliedVersions also checks the order
  // in which steps were applied.
  std::vector<int> out;
  for (const auto& m : migrations()) out.push_back(m.version);
  return out;
}

}  // namespace

TEST(SchemaList, AFreshFolderGetsEveryStepInOrder) {
  testing::TempDir dir;
  auto storage = Storage::open(dir.path, testing::testOptions(dir.path), migrations()).value();
  EXPECT_EQ(storage->appliedVersions(), allVersions());
}

TEST(SchemaList, RestartKeepsDataAndDoesNotSeedAgain) {
  testing::TempDir dir;
  std::string ownerHash;
  std::int64_t customers = 0, products = 0;
  {
    // The first server lives in its own scope, so it is shut down before the second one opens the
    // same folder.
    auto first = Server::start(testing::testOptions(dir.path), sandboxParts()).value();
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
  // If the seed ran again, the customer count, the B001 correlativo of 7 and the owner's hash
  // would all differ from what the first run left.
  auto again = Server::start(testing::testOptions(dir.path), sandboxParts()).value();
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

}  // namespace qm::sandbox
