/*
 * Serves the open-access endpoints clients call around sign-in: a version check built from the
 * server options, the newest active announcement, and short-link lookup. Two write hooks exist
 * only when the faults option is on. Reads go through storage.read and writes through
 * storage.transaction. Replies use the ok/fail envelope, and some also copy their values to
 * top-level keys beside data.
 */
#include "sandbox/system/system_operations.hpp"

#include "sandbox/core/storage.hpp"

namespace qm::sandbox {

namespace {

Reply versionCheck(Call& call) {
  const auto& o = call.options;
  nlohmann::json info = {{"version", o.latestVersion},
                         {"latest_version", o.latestVersion},
                         {"notes", o.versionNotes},
                         {"download_url", o.downloadUrl}};
  // The client reads these beside the envelope; `data` carries the same for newer readers.
  Reply reply = ok(info);
  for (const auto& [key, value] : info.items()) reply.with(key, value);
  return reply;
}

Reply globalAnnouncement(Call& call) {
  // Only the active row with the highest id counts, even if several were active.
  auto current = call.storage.read([](SQLite::Database& db) {
    return selectOne(db,
                     "SELECT message, severity FROM announcements WHERE active = 1"
                     " ORDER BY id DESC LIMIT 1");
  });
  // With no announcement, the key appears only inside data, not at the top level.
  if (current.is_null()) return ok({{"announcement", nullptr}});
  return ok({{"announcement", current}}).with("announcement", current);
}

// Test hook: replaces the announcement; an empty message clears it.
Reply setAnnouncement(Call& call) {
  auto message = call.text("message", "");
  auto severity = call.text("severity", "info");
  // Deactivating and inserting share one transaction, so a reader never sees the old banner gone
  // before the new one exists.
  call.storage.transaction([&](SQLite::Database& db) {
    db.exec("UPDATE announcements SET active = 0 WHERE active = 1");
    // Returning early still applies the deactivation, which is how an empty message clears the
    // banner.
    if (message.empty()) return;
    SQLite::Statement insert(db, "INSERT INTO announcements(message, severity) VALUES(?, ?)");
    SQLite::bind(insert, message, severity);
    insert.exec();
  });
  if (message.empty()) return ok(nlohmann::json{{"announcement", nullptr}}, "Anuncio retirado");
  return ok({{"announcement", {{"message", message}, {"severity", severity}}}}, "Anuncio publicado");
}

// The long address behind a short link (sent to customers with their documents).
Reply shortUrl(Call& call) {
  auto code = call.text("code", "");
  auto row = call.storage.read(
      [&](SQLite::Database& db) { return selectOne(db, "SELECT long_url FROM short_urls WHERE code = ?", code); });
  // An unknown or empty code gives 404.
  if (row.is_null()) return fail(404, "Enlace no encontrado");
  return ok(row).with("long_url", row["long_url"]);
}

// Test hook: stores a short link.
Reply addShortUrl(Call& call) {
  auto code = call.text("code", "");
  auto url = call.text("long_url", "");
  call.storage.transaction([&](SQLite::Database& db) {
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO short_urls(code, long_url) VALUES(?, ?)");
    SQLite::bind(insert, code, url);
    insert.exec();
  });
  return ok(nlohmann::json{{"code", code}, {"long_url", url}});
}

}  // namespace

// The two test hooks are registered only when the faults option is set, and every route uses open
// access.
void registerSystemOperations(Registry& registry) {
  registry.get("/short_url", Access::open(), shortUrl);
  if (registry.options().faults) registry.post("/_short_url", Access::open(), addShortUrl);
  registry.get("/version_check", Access::open(), versionCheck);
  registry.get("/global_announcement", Access::open(), globalAnnouncement);
  if (registry.options().faults) registry.post("/_announcement", Access::open(), setAnnouncement);
}

}  // namespace qm::sandbox
