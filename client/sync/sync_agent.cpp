/*
 * Runs a background thread that uploads queued sales and, when a new session appears, first copies
 * the service's data into the local store. `run()` waits on `wake_` for `uploadEvery` when online,
 * or `probeEvery` when offline, unless `wake()`, `noteSession()` or the stopping destructor
 * signals it earlier. Notices from each run are kept in a bounded, numbered list that the UI polls
 * with `noticesAfter`. `mutex_` guards the stop, wake and session fields and the notices, while
 * atomics guard against overlapping syncs and uploads.
 */
#include "client/sync/sync_agent.hpp"

#include <chrono>
#include <cstdlib>

#include "client/core/log.hpp"
#include "client/core/session/session.hpp"
#include "client/core/store/local_store.hpp"
#include "client/shared/dates.hpp"

namespace qm::sync {

namespace {

using nlohmann::json;
constexpr const char* kCompanionName = "sync-agent";
constexpr std::size_t kKeptNotices = 50;

// A refused sale is the service judging it (4xx); no answer, a 5xx, or a session problem
// (401, 403, 429) says nothing about the sale, which stays pending.
SendOutcome outcomeOf(const service::Result<service::ServiceResponse>& sent) {
  // A transport error with status 0 means no answer at all; any other error is a plain failure.
  if (!sent)
    return {sent.error().status == 0 ? SendOutcome::Kind::Unreachable : SendOutcome::Kind::Failed,
            sent.error().message};
  const auto& body = sent->json;
  if (body.is_object() && body.value("status", json()) == "Success") return {SendOutcome::Kind::Accepted, {}};
  const int status = sent->status;
  // A non-success answer with a status below 400, or 408, or any session or server status, counts
  // as Failed, so the sale stays pending. For example, 422 is Refused but 429 is Failed.
  if (status == 401 || status == 403 || status == 408 || status == 429 || status >= 500 || status < 400)
    return {SendOutcome::Kind::Failed, service::messageOr(body, "Respuesta " + std::to_string(status))};
  return {SendOutcome::Kind::Refused, service::messageOr(body, "Venta rechazada por el servicio")};
}

}  // namespace

SyncAgent::SyncAgent(Engine& engine, AgentOptions options) : engine_(engine), options_(std::move(options)) {}

// The hub's listener is cleared first, so it no longer calls into this object. `stopping_` is set
// under the lock, so the waiting thread's predicate sees it, and then the thread is joined.
SyncAgent::~SyncAgent() {
  engine_.serviceHub().setConnectionListener({});
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SyncAgent::start() {
  // A second `start()` while the thread exists does nothing.
  if (thread_.joinable()) return;
  // The service answering again after a failure: upload at once rather than at the next tick.
  engine_.serviceHub().setConnectionListener([this](bool reachable) {
    // The `exchange` makes only the change from unreachable to reachable wake the thread; repeated
    // reachable reports do not.
    if (reachable && !wasReachable_.exchange(true)) wake();
    if (!reachable) wasReachable_ = false;
  });
  thread_ = std::thread([this] { run(); });
}

void SyncAgent::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

// The signed-in session and its branch: another branch has other series and stock to copy.
std::string SyncAgent::sessionKey() const {
  // The key is empty unless there is a token, a company and a branch; otherwise it is
  // "token|company|branch".
  auto s = settings();
  auto token = s.get(session::kToken).value_or("");
  if (token.empty()) return {};
  auto ctx = session::readSession(s, true, true);
  if (ctx.idempresa.empty() || ctx.loc.empty()) return {};
  return token + "|" + ctx.idempresa + "|" + ctx.loc;
}

void SyncAgent::noteSession() {
  const auto key = sessionKey();
  {
    std::lock_guard lock(mutex_);
    // A session already synced or already waiting is ignored, so repeated calls queue at most one
    // full sync.
    if (key.empty() || key == syncedSession_ || key == pendingSession_) return;
    pendingSession_ = key;
    woken_ = true;
  }
  wake_.notify_all();
}

Settings SyncAgent::settings() const {
  return Settings(engine_.store(), options_.profile);
}

bool SyncAgent::online() const {
  return engine_.serviceHub().lastReachable();
}

void SyncAgent::raise(Notice n) {
  std::lock_guard lock(mutex_);
  // Each notice takes the next sequence number, and only the newest 50 are kept.
  notices_.emplace_back(++sequence_, std::move(n));
  while (notices_.size() > kKeptNotices) notices_.pop_front();
}

// The caller keeps `seen` between calls. With seen = 3 and notices 4 to 6 stored, it gets three
// notices and seen becomes 6. Notices dropped from the list before a call are never returned.
std::vector<Notice> SyncAgent::noticesAfter(std::int64_t& seen) const {
  std::lock_guard lock(mutex_);
  std::vector<Notice> out;
  for (const auto& [seq, n] : notices_)
    if (seq > seen) out.push_back(n);
  seen = sequence_;
  return out;
}

std::int64_t SyncAgent::lastNotice() const {
  std::lock_guard lock(mutex_);
  return sequence_;
}

std::expected<SyncCounts, std::string> SyncAgent::fullSync() {
  auto* local = engine_.localStore();
  if (!local) return std::unexpected(std::string("No hay base de datos local"));
  // A second concurrent call fails at once. `Done` clears the flag on every return path.
  if (syncing_.exchange(true)) return std::unexpected(std::string("Ya hay una sincronización en curso"));
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{syncing_};

  auto s = settings();
  const auto key = sessionKey();
  raise(Notice::progress("Iniciando sincronización completa...", "sync-full"));
  service::ServiceClient client(engine_.serviceHub(), s, {});
  service::RequestOptions options;
  options.skipErrorToast = true;
  options.timeoutMs = 120000;
  auto answer = client.get("/sync", options);
  std::expected<SyncCounts, std::string> counts;
  if (!answer) {
    counts = std::unexpected(answer.error().message.empty() ? "Error desconocido" : answer.error().message);
  } else if (!answer->json.is_object() || answer->json.value("status", json()) != "Success") {
    counts = std::unexpected(std::string("Error al obtener datos del servidor"));
  } else {
    counts = applyFullSync(*local, answer->json.value("data", json::object()), isoUtcNow());
  }

  // Stored sync info that does not parse is replaced by an empty object. `syncing` is cleared in
  // both outcomes, but the counts and `lastSync` are written only on success.
  auto info = json::parse(s.get(session::kSyncInfo).value_or("{}"), nullptr, false);
  if (!info.is_object()) info = json::object();
  info["syncing"] = false;
  if (counts) {
    info["products"] = counts->products;
    info["clients"] = counts->clients;
    info["lastSync"] = isoUtcNow();
    raise(Notice::success("Sincronización completa exitosa", "sync-full"));
    // The session recorded is the key read when the sync started. A different session noted during
    // the run stays pending for the next pass.
    std::lock_guard lock(mutex_);
    syncedSession_ = key;
    if (pendingSession_ == key) pendingSession_.clear();
  } else {
    raise(Notice::error("Error en la sincronización completa: " + counts.error(), "sync-full"));
  }
  s.set(session::kSyncInfo, info.dump());
  return counts;
}

UploadResult SyncAgent::upload() {
  UploadResult result;
  auto* local = engine_.localStore();
  if (!local) return result;
  // If another upload holds the lock, this call returns an empty result at once.
  std::unique_lock running(uploadMutex_, std::try_to_lock);
  if (!running.owns_lock()) return result;  // one upload at a time
  uploading_ = true;
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{uploading_};

  auto s = settings();
  const auto token = s.get(session::kToken).value_or("");
  if (token.empty()) return result;
  auto ctx = session::readSession(s, true, true);
  QueueOwner owner{ctx.idempresa, ctx.loc, ctx.empleadoId};
  if (!owner.complete()) return result;

  service::ServiceClient client(engine_.serviceHub(), s, {});
  // Signed out, signed in again or moved to another branch: the rest waits for its own session
  // (its requests would go out under the new branch).
  const auto key = sessionKey();
  // Reports false once the session key or the employee differs from the ones read at the start.
  auto current = [&] {
    auto now = session::readSession(s, true, true);
    return sessionKey() == key && now.empleadoId == owner.actor;
  };
  auto send = [&](const std::string& payload) -> SendOutcome {
    auto body = json::parse(payload, nullptr, false);
    // A stored payload that does not parse to an object is classed as Refused, with its own
    // message.
    if (body.is_discarded() || !body.is_object())
      return {SendOutcome::Kind::Refused, "La venta guardada está dañada y no se puede enviar"};
    service::RequestOptions options;
    // `acceptBelow500` lets 4xx answers come back as responses, so that `outcomeOf` can tell a
    // refusal from a session problem.
    options.acceptBelow500 = true;
    options.skipErrorToast = true;
    options.offlineSessionToken = token;
    options.timeoutMs = 30000;
    return outcomeOf(client.post("/generar_comprobante", service::JsonBody{std::move(body)}, options));
  };
  result = uploadQueuedSales(*local, owner, current, send);
  if (result.uploaded > 0)
    raise(Notice::success("Se sincronizaron " + std::to_string(result.uploaded) + " ventas pendientes"));
  for (const auto& refusal : result.refusals)
    raise(Notice::error("Venta pendiente rechazada por el servicio: " + refusal));
  return result;
}

// The service's version answers without a session: enough to know it is back.
void SyncAgent::probe() {
  // The answer is ignored; `run()` checks `online()` again right after probing.
  service::ServiceClient client(engine_.serviceHub(), settings(), {});
  service::RequestOptions options;
  options.skipErrorToast = true;
  options.timeoutMs = 5000;
  (void)client.get("/version_check", options);
}

void SyncAgent::run() {
  // The first pass runs at once, without waiting.
  for (bool first = true;; first = false) {
    bool syncNow = false;
    {
      std::unique_lock lock(mutex_);
      // Returns early on stop or wake. Otherwise it waits the full interval, whose length depends
      // on reachability at the moment of the call.
      if (!first)
        wake_.wait_for(lock, online() ? options_.uploadEvery : options_.probeEvery,
                       [&] { return stopping_ || woken_; });
      if (stopping_) return;
      woken_ = false;
      syncNow = !pendingSession_.empty();
    }
    if (!online()) probe();
    // Still unreachable after the probe: skip this pass and wait `probeEvery`.
    if (!online()) continue;
    // A session that started since the last run gets its local copy first.
    if (syncNow) (void)fullSync();
    (void)upload();
  }
}

SyncAgent* agentOf(Engine& engine) {
  // The cast relies on `attachAgent` being the only code that stores a companion under this name.
  return static_cast<SyncAgent*>(engine.companion(kCompanionName));
}

void attachAgent(Engine& engine, std::unique_ptr<SyncAgent> agent) {
  engine.setCompanion(kCompanionName, std::shared_ptr<SyncAgent>(std::move(agent)));
}

void detachAgent(Engine& engine) {
  engine.setCompanion(kCompanionName, nullptr);
}

// Each value is read in milliseconds. An absent, non-numeric, zero or negative value keeps the
// default, since `atol` gives 0 for text that is not a number; for example,
// QM_SYNC_UPLOAD_MS=15000 gives 15 seconds.
AgentOptions agentOptionsFromEnvironment() {
  AgentOptions o;
  auto ms = [](const char* name, std::chrono::milliseconds fallback) {
    const char* v = std::getenv(name);
    long n = v ? std::atol(v) : 0;
    return n > 0 ? std::chrono::milliseconds(n) : fallback;
  };
  o.uploadEvery = ms("QM_SYNC_UPLOAD_MS", o.uploadEvery);
  o.probeEvery = ms("QM_SYNC_PROBE_MS", o.probeEvery);
  return o;
}

}  // namespace qm::sync
