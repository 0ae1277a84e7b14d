#pragma once
// Test hooks, served only when SandboxOptions::faults: injected faults (slow answers, server
// errors, an HTML error page, an expired session, a dropped connection), an echo of what arrived,
// and per-path request counters (a test proves a refused request was never sent).
//
// POST /_faults: `mode` (one) or `modes` ("drop,503,drop-after", or a JSON array), `count` (affected
// requests, default 1; 0 until cleared), `path` (prefix), `ms` (slow), `chance` (percent of the
// matching requests affected, default 100) and `seed` (repeatable draws).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/core/registry.hpp"
#include "sandbox/core/reply.hpp"

namespace qm::sandbox {

struct Fault {
  // DropAfter: the operation runs (and stores what it stores), then its answer is lost.
  enum class Mode { Slow, Error500, Error503, Html, Unauthorized, Drop, DropAfter };
  Mode mode = Mode::Error500;          // what an affected request meets (with `modes`, the one drawn for it)
  std::vector<Mode> modes;             // several: each affected request draws one of them at random
  int chance = 100;                    // percent of the matching requests affected, drawn per request
  std::optional<std::uint64_t> seed;   // the draws' seed, so a run can be repeated; none: a random one
  std::chrono::milliseconds delay{0};  // Slow: how long before answering normally
  int remaining = 1;                   // affected requests still to come; 0: every one until cleared
  std::string pathPrefix;              // only operations whose path starts with it; empty: all
};

// "slow", "500", "503", "html", "401", "drop", "drop-after".
std::optional<Fault::Mode> faultMode(std::string_view name);
// The answer a fault gives instead of the operation's; nothing for Slow and Drop.
std::optional<Reply> faultReply(const Fault& fault);
// About 2 kB of a proxy's error page, with more than 300 characters of visible text.
std::string htmlErrorPage();

class TestHooks {
 public:
  // Every request that reaches the operations root, refused or not, except the hooks' own.
  void countRequest(const std::string& path);
  nlohmann::json stats() const;  // {"total": n, "paths": {"/version_check": n, ...}}
  void resetStats();

  void setFault(Fault fault);
  void clearFault();
  // The fault this request meets, if any, using up one of its count; a request the chance spares
  // uses up nothing. The hooks' own paths
  // ("/_faults", "/_stats") never meet one, so a test can always clear.
  std::optional<Fault> takeFault(std::string_view path);

  // Sleeps unless the sandbox stops first; false when it did.
  bool pause(std::chrono::milliseconds delay);
  void stopping();

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<Fault> fault_;
  std::mt19937_64 random_;
  std::map<std::string, long> counts_;
  long total_ = 0;
};

// POST/DELETE "/_faults", any method "/_echo", GET/DELETE "/_stats".
void registerTestOperations(Registry& registry, TestHooks& hooks);

}  // namespace qm::sandbox
