/*
 * Keeps per-profile settings in one SQLite file and per-window values in memory.
 * SettingsStore::open creates the file with owner-only permissions and makes its two tables. Every
 * later call takes mutex_, borrows a cached prepared statement through Stmt, binds its parameters
 * and steps it. Stmt's destructor then resets the statement for the next caller. WindowStore
 * keeps, behind its own mutex, a bounded list of window slots ordered by last write, each holding
 * text values and shared objects.
 */
#include "client/core/settings_store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace qm {

namespace {

// Borrows a kept statement and leaves it ready for the next use.
struct Stmt {
  // Owned by the store's statements_ map, never finalized here.
  sqlite3_stmt* s = nullptr;
  explicit Stmt(sqlite3_stmt* kept) : s(kept) {}
  // Resetting and clearing the bindings let the next borrower start from fresh parameters and the
  // first row instead of continuing an old result.
  ~Stmt() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, because the string_view may refer to a
    // temporary that is gone before the step.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // True only when a row is ready; INSERT, UPDATE and DELETE also give false on completion, and
  // their callers ignore the result.
  bool step() { return sqlite3_step(s) == SQLITE_ROW; }
  std::string text(int col) const {
    auto p = sqlite3_column_text(s, col);
    // A NULL column gives an empty string; the byte count keeps text that holds zero bytes whole.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(s, col))) : "";
  }
};

}  // namespace

std::expected<std::unique_ptr<SettingsStore>, std::string> SettingsStore::open(const std::filesystem::path& file) {
  bool memory = file == ":memory:";
  if (!memory) {
    std::error_code ec;
    // An error here is ignored, because sqlite3_open then fails and its message is returned.
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  // Sessions and tokens live here: owner-only from the first byte.
  auto oldMask = umask(077);
  sqlite3* db = nullptr;
  int rc = sqlite3_open(file.c_str(), &db);
  // The mask is restored right after opening, so the rest of the process keeps its own file modes.
  umask(oldMask);
  // The store takes db before rc is checked, so its destructor closes the handle SQLite returns
  // even when opening fails.
  std::unique_ptr<SettingsStore> store(new SettingsStore(db));
  if (rc != SQLITE_OK) return std::unexpected("No se pudo abrir " + file.string() + ": " + sqlite3_errmsg(db));
  // chmod also narrows a file made earlier with wider permissions, which the umask alone cannot
  // do.
  if (!memory) chmod(file.c_str(), 0600);
  // Waits up to five seconds on a lock held by another connection instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  if (sqlite3_exec(db,
                   "PRAGMA journal_mode=WAL;"
                   "CREATE TABLE IF NOT EXISTS profiles(id TEXT PRIMARY KEY, created_at INTEGER NOT NULL);"
                   "CREATE TABLE IF NOT EXISTS settings(profile TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
                   " PRIMARY KEY(profile, key));",
                   nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "";
    sqlite3_free(err);
    return std::unexpected("No se pudo preparar " + file.string() + ": " + msg);
  }
  return store;
}

SettingsStore::~SettingsStore() {
  for (auto& [_, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

sqlite3_stmt* SettingsStore::prepared(const char* sql) const {
  // Keyed by the pointer, not the SQL text, so each call site's literal gets one slot. A failed
  // prepare leaves the slot null and is tried again on the next call.
  auto& slot = statements_[sql];
  if (!slot) sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
  return slot;
}

std::optional<std::string> SettingsStore::get(std::string_view profile, std::string_view key) const {
  std::lock_guard lock(mutex_);
  Stmt st(prepared("SELECT value FROM settings WHERE profile=? AND key=?"));
  st.bind(1, profile).bind(2, key);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void SettingsStore::set(std::string_view profile, std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  // An upsert: setting the same profile and key again replaces the value.
  Stmt st(
      prepared("INSERT INTO settings(profile, key, value) VALUES(?,?,?) "
               "ON CONFLICT(profile, key) DO UPDATE SET value=excluded.value"));
  st.bind(1, profile).bind(2, key).bind(3, value);
  st.step();
}

void SettingsStore::remove(std::string_view profile, std::string_view key) {
  std::lock_guard lock(mutex_);
  Stmt st(prepared("DELETE FROM settings WHERE profile=? AND key=?"));
  st.bind(1, profile).bind(2, key);
  st.step();
}

std::vector<std::string> SettingsStore::keys(std::string_view profile) const {
  std::lock_guard lock(mutex_);
  Stmt st(prepared("SELECT key FROM settings WHERE profile=? ORDER BY key"));
  st.bind(1, profile);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

bool SettingsStore::hasProfile(std::string_view profile) const {
  std::lock_guard lock(mutex_);
  Stmt st(prepared("SELECT 1 FROM profiles WHERE id=?"));
  st.bind(1, profile);
  return st.step();
}

void SettingsStore::createProfile(std::string_view profile) {
  std::lock_guard lock(mutex_);
  // INSERT OR IGNORE makes a repeat call for an existing profile do nothing and keeps its first
  // created_at, stored as Unix seconds.
  Stmt st(prepared("INSERT OR IGNORE INTO profiles(id, created_at) VALUES(?, strftime('%s','now'))"));
  st.bind(1, profile);
  st.step();
}

namespace {
constexpr size_t kMaxWindows = 512;  // a forgotten tab must not grow memory for ever
}

std::optional<std::string> WindowStore::get(std::string_view window, std::string_view key) const {
  std::lock_guard lock(mutex_);
  // Reads do not move a slot to the end, so only writes protect a window from eviction.
  for (const auto& slot : slots_) {
    if (slot->window != window) continue;
    auto it = slot->values.find(key);
    if (it != slot->values.end()) return it->second;
  }
  return std::nullopt;
}

WindowStore::Slot& WindowStore::slotFor(std::string_view window) {
  // A found slot moves to the end; a new one is appended, and once 512 slots exist the front one,
  // the least recently written, is dropped first.
  auto it = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s->window == window; });
  std::unique_ptr<Slot> slot;
  if (it != slots_.end()) {
    slot = std::move(*it);
    slots_.erase(it);
  } else {
    slot = std::make_unique<Slot>();
    slot->window = std::string(window);
    if (slots_.size() >= kMaxWindows) slots_.erase(slots_.begin());
  }
  slots_.push_back(std::move(slot));
  return *slots_.back();
}

void WindowStore::set(std::string_view window, std::string_view key, std::string value) {
  std::lock_guard lock(mutex_);
  slotFor(window).values[std::string(key)] = std::move(value);
}

std::shared_ptr<const void> WindowStore::getObject(std::string_view window, std::string_view key) const {
  std::lock_guard lock(mutex_);
  for (const auto& slot : slots_) {
    if (slot->window != window) continue;
    auto it = slot->objects.find(key);
    if (it != slot->objects.end()) return it->second;
  }
  return nullptr;
}

void WindowStore::setObject(std::string_view window, std::string_view key, std::shared_ptr<const void> value) {
  std::lock_guard lock(mutex_);
  slotFor(window).objects[std::string(key)] = std::move(value);
}

void WindowStore::remove(std::string_view window, std::string_view key) {
  std::lock_guard lock(mutex_);
  // Only text values are erased; objects stay, the window keeps its place in the order, and an
  // unknown window changes nothing.
  for (auto& slot : slots_)
    if (slot->window == window) slot->values.erase(std::string(key));
}

}  // namespace qm
