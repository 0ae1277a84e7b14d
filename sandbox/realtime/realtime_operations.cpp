#include "sandbox/realtime/realtime_operations.hpp"

#include <memory>
#include <optional>

#include "sandbox/core/sessions.hpp"
#include "sandbox/core/storage.hpp"
#include "sandbox/realtime/realtime_hub.hpp"

namespace qm::sandbox {

namespace {

// The peer behind an "auth" message's token. The branch is the session's; a session without one
// may name a branch it is allowed in.
std::optional<RealtimePeer> peerOf(Storage& storage, const std::string& token, std::int64_t askedBranch) {
  if (token.empty()) return std::nullopt;
  return storage.read([&](SQLite::Database& db) -> std::optional<RealtimePeer> {
    auto session = findSession(db, token);
    if (!session || session->companyId == 0) return std::nullopt;
    auto branch = session->branchId;
    if (branch == 0 && askedBranch > 0 && mayUseBranch(db, *session, askedBranch)) branch = askedBranch;
    if (branch == 0) return std::nullopt;
    return RealtimePeer{session->companyId, branch, session->employeeId};
  });
}

}  // namespace

void registerRealtimeOperations(Registry& registry) {
  auto& storage = registry.storage();
  auto hub = std::make_shared<RealtimeHub>(
      [&storage](const std::string& token, std::int64_t askedBranch) { return peerOf(storage, token, askedBranch); });
  registry.setChannel(hub);

  // A browser's push subscription, for the caller's company, branch and employee.
  registry.post("/whatsapp/push/subscribe", Access::signedIn(), [](Call& call) {
    auto endpoint = call.text("endpoint", "");
    auto p256dh = call.text("p256dh", "");
    auto auth = call.text("auth", "");
    if (!endpoint.starts_with("https://") || p256dh.empty() || auth.empty())
      return fail(400, "Suscripción push incompleta");
    const auto& user = call.user();
    call.storage.transaction([&](SQLite::Database& db) {
      SQLite::Statement upsert(
          db,
          "INSERT INTO push_subscriptions(endpoint, p256dh, auth, idempresa, location_id, employee_id)"
          " VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(endpoint) DO UPDATE SET p256dh = excluded.p256dh,"
          " auth = excluded.auth, idempresa = excluded.idempresa, location_id = excluded.location_id,"
          " employee_id = excluded.employee_id, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')");
      SQLite::bind(upsert, endpoint, p256dh, auth, user.companyId, user.branchId, user.employeeId);
      upsert.exec();
    });
    return ok(nullptr, "Suscripción registrada");
  });

  if (!registry.options().faults) return;
  registry.post("/_realtime", Access::open(), [hub](Call& call) {
    auto message = nlohmann::json::parse(call.text("message", ""), nullptr, false);
    if (!message.is_object()) return fail(400, "message debe ser un objeto JSON");
    auto company = call.integer("company_id").value_or(1);
    int sent = 0;
    if (auto employee = call.integer("employee_id"))
      sent = hub->publishToEmployee(company, *employee, message);
    else if (auto loc = call.integer("loc"))
      sent = hub->publishToBranch(company, *loc, message);
    else
      return fail(400, "Indica loc o employee_id");
    return ok(nlohmann::json{{"sent", sent}});
  });
}

}  // namespace qm::sandbox
