#pragma once
// Sending the sales queued offline, once each. A sale keeps its request and idempotency key
// from the moment it was queued, so a resend after a lost answer is answered with the first
// document. A sale the service refuses stops being sent: it keeps the service's words and
// waits for someone to act; a transport failure or a 5xx leaves it pending for the next run.
#include <functional>
#include <string>
#include <vector>

#include "client/core/store/local_store.hpp"

namespace qm::sync {

inline constexpr const char* kPending = "PENDIENTE";
inline constexpr const char* kSynced = "SYNCED";
inline constexpr const char* kRefused = "RECHAZADO";

// Whose queue: the company, branch and employee of the signed-in session.
struct QueueOwner {
  std::string empresa, loc, actor;
  bool complete() const { return !empresa.empty() && !loc.empty() && !actor.empty(); }
};

struct SendOutcome {
  // Unreachable: no answer at all; the rest of the queue waits for the next run instead of
  // each sale waiting for its own time-out.
  enum class Kind { Accepted, Refused, Failed, Unreachable };
  Kind kind = Kind::Failed;
  std::string message;  // the service's, for a refusal; the failure's, for the log
};

// Sends one queued request (its stored text, unchanged).
using SendSale = std::function<SendOutcome(const std::string& payload)>;

struct UploadResult {
  int uploaded = 0;
  int refused = 0;
  int failed = 0;
  bool interrupted = false;           // the session changed between two sales
  std::vector<std::string> refusals;  // "B001-00000012: <the service's message>"
};

// The number a queued sale shows: its serie and correlativo, "B001-00000012".
std::string queuedNumber(const nlohmann::json& row);

// Sends the owner's pending sales in queue order. `sessionCurrent` is asked before each sale:
// when it answers false the run stops there (the request already sent completes).
UploadResult uploadQueuedSales(store::LocalStore& store, const QueueOwner& owner,
                               const std::function<bool()>& sessionCurrent, const SendSale& send);

struct QueueCounts {
  long pending = 0;
  long refused = 0;
};
QueueCounts queueCounts(store::LocalStore& store, const QueueOwner& owner);

}  // namespace qm::sync
