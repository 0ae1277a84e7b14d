/*
 * Checks that settings persist per profile across a reopen with an owner-only file mode, that
 * opening fails where no directory can be made, and that window slots stay apart with the oldest
 * evicted past the bound.
 */
#include "client/core/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace qm {

TEST(SettingsStore, KeepsValuesPerProfileAcrossRestarts) {
  // The process id keeps concurrent runs apart, and the nested directory makes open create missing
  // parents.
  auto dir = std::filesystem::temp_directory_path() / ("qm-settings-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto file = dir / "nested" / "settings.db";
  {
    // The inner scope destroys the store, so the second open must read everything back from the
    // file.
    auto store = SettingsStore::open(file).value();
    store->set("desktop", "qm_token", "secreto");
    store->set("desktop", "api_url", "https://a");
    store->set("desktop", "api_url", "https://b");  // replaces
    store->set("otro", "qm_token", "ajeno");
    store->remove("otro", "qm_token");
  }
  auto store = SettingsStore::open(file).value();
  EXPECT_EQ(store->get("desktop", "qm_token"), "secreto");
  EXPECT_EQ(store->get("desktop", "api_url"), "https://b");
  EXPECT_FALSE(store->get("otro", "qm_token"));
  EXPECT_EQ(store->keys("desktop"), (std::vector<std::string>{"api_url", "qm_token"}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // tokens live here
  std::filesystem::remove_all(dir);
}

TEST(SettingsStore, UnwritablePlaceIsAnError) {
  // New directories cannot be made under /proc, so open must return an error instead of a store.
  auto r = SettingsStore::open("/proc/no-such-dir/settings.db");
  EXPECT_FALSE(r.has_value());
}

TEST(WindowStore, WindowsAreSeparateAndBounded) {
  WindowStore w;
  w.set("a", "draft", "1");
  w.set("b", "draft", "2");
  EXPECT_EQ(w.get("a", "draft"), "1");
  EXPECT_EQ(w.get("b", "draft"), "2");
  w.remove("a", "draft");
  EXPECT_FALSE(w.get("a", "draft"));
  // 600 new windows pass the 512 bound; "b" was last written before the loop, so it is among the
  // first evicted.
  for (int i = 0; i < 600; ++i) w.set("tab" + std::to_string(i), "k", "v");
  EXPECT_FALSE(w.get("b", "draft"));  // the oldest windows are forgotten first
  EXPECT_EQ(w.get("tab599", "k"), "v");
}

}  // namespace qm
