#pragma once
// The client settings store: a persistent key-value store per profile. The desktop
// has one profile; the web server has one per browser (an HttpOnly cookie names it).
// Kept in SQLite so a restart resumes where the user was.
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qm {

class SettingsStore {
 public:
  // Opens (creating) the store file with owner-only permissions; ":memory:" for tests.
  static std::expected<std::unique_ptr<SettingsStore>, std::string> open(const std::filesystem::path& file);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  std::optional<std::string> get(std::string_view profile, std::string_view key) const;
  void set(std::string_view profile, std::string_view key, std::string_view value);
  void remove(std::string_view profile, std::string_view key);
  std::vector<std::string> keys(std::string_view profile) const;

  bool hasProfile(std::string_view profile) const;
  void createProfile(std::string_view profile);

 private:
  explicit SettingsStore(sqlite3* db) : db_(db) {}
  // Statements are prepared once and kept: every request reads several settings.
  sqlite3_stmt* prepared(const char* sql) const;  // the caller holds mutex_
  sqlite3* db_;
  mutable std::mutex mutex_;
  mutable std::map<const char*, sqlite3_stmt*> statements_;
};

// The per-profile view a screen uses.
class Settings {
 public:
  Settings(SettingsStore& store, std::string profile) : store_(&store), profile_(std::move(profile)) {}
  std::optional<std::string> get(std::string_view key) const { return store_->get(profile_, key); }
  std::string getOr(std::string_view key, std::string fallback) const { return get(key).value_or(std::move(fallback)); }
  void set(std::string_view key, std::string_view value) { store_->set(profile_, key, value); }
  void remove(std::string_view key) { store_->remove(profile_, key); }
  const std::string& profile() const { return profile_; }

 private:
  SettingsStore* store_;
  std::string profile_;
};

// The per-window store: lives as long as the window (browser tab) and the process.
class WindowStore {
 public:
  std::optional<std::string> get(std::string_view window, std::string_view key) const;
  void set(std::string_view window, std::string_view key, std::string value);
  void remove(std::string_view window, std::string_view key);
  // A screen's own record for the window, kept as it is (no text round trip); the caller
  // copies what it reads. Null when absent.
  std::shared_ptr<const void> getObject(std::string_view window, std::string_view key) const;
  void setObject(std::string_view window, std::string_view key, std::shared_ptr<const void> value);

 private:
  struct Slot {
    std::string window;
    std::map<std::string, std::string, std::less<>> values;
    std::map<std::string, std::shared_ptr<const void>, std::less<>> objects;
  };
  Slot& slotFor(std::string_view window);  // the newest; mutex_ held
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> slots_;  // few windows; newest last
};

}  // namespace qm
