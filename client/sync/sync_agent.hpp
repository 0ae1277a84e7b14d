#pragma once
// The desktop's synchronisation worker: notices on its own when the service goes away and comes
// back (the sale screen then switches between online and offline), uploads the sales queued
// offline every minute and as soon as the service is back, and refills the local store when a
// session starts. One worker per desktop engine; the browser build has none.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/engine.hpp"
#include "client/sync/full_sync.hpp"
#include "client/sync/upload.hpp"

namespace qm::sync {

struct AgentOptions {
  std::chrono::milliseconds uploadEvery{60000};
  std::chrono::milliseconds probeEvery{10000};  // while the service does not answer
  std::string profile = kDesktopProfile;
};

class SyncAgent {
 public:
  SyncAgent(Engine& engine, AgentOptions options);
  ~SyncAgent();
  SyncAgent(const SyncAgent&) = delete;
  SyncAgent& operator=(const SyncAgent&) = delete;

  // The worker's thread; stopped by the destructor.
  void start();
  // Upload now (the page saw the network come back, a sale was queued...).
  void wake();
  // Told by the page's polls: a session (or branch) not copied yet is refilled before the next
  // upload.
  void noteSession();

  // Runs in the caller's thread; notices go to `notices` and to the windows. One at a time:
  // a second caller is told one is already running.
  std::expected<SyncCounts, std::string> fullSync();
  // One upload of the signed-in session's queue, in the caller's thread (tests, the worker).
  UploadResult upload();

  bool online() const;
  bool busy() const { return syncing_ || uploading_; }
  // Notices raised since `seen` (a sequence number the window keeps); `seen` moves past them.
  std::vector<Notice> noticesAfter(std::int64_t& seen) const;
  std::int64_t lastNotice() const;

 private:
  void run();
  void probe();
  void raise(Notice n);
  Settings settings() const;

  Engine& engine_;
  AgentOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool woken_ = false;
  std::string sessionKey() const;
  std::string syncedSession_;   // the session and branch whose copy is on this device
  std::string pendingSession_;  // seen by a page and not copied yet
  std::deque<std::pair<std::int64_t, Notice>> notices_;
  std::int64_t sequence_ = 0;
  std::atomic<bool> syncing_{false};
  std::atomic<bool> uploading_{false};
  std::atomic<bool> wasReachable_{true};
  std::mutex uploadMutex_;
  std::thread thread_;
};

// The engine's worker, when it has one (the desktop).
SyncAgent* agentOf(Engine& engine);
void attachAgent(Engine& engine, std::unique_ptr<SyncAgent> agent);
void detachAgent(Engine& engine);  // stops it

// QM_SYNC_UPLOAD_MS and QM_SYNC_PROBE_MS override the intervals (tests).
AgentOptions agentOptionsFromEnvironment();

}  // namespace qm::sync
