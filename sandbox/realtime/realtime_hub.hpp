#pragma once
// The realtime channel at "/ws": WebSocket connections that the engine keeps per branch. The
// first message authenticates with the session token; branch, company and employee come from
// that session, never from ids the peer sends. Operations publish to a branch or an employee.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/core/channel.hpp"

namespace qm::sandbox {

struct RealtimePeer {
  std::int64_t companyId = 0;
  std::int64_t branchId = 0;
  std::int64_t employeeId = 0;
};

class RealtimeHub final : public Channel {
 public:
  // Turns an "auth" message's token (and the branch it asks for) into a peer, or nothing.
  using Authenticator = std::function<std::optional<RealtimePeer>(const std::string& token, std::int64_t askedBranch)>;

  explicit RealtimeHub(Authenticator authenticate);
  ~RealtimeHub() override;
  RealtimeHub(const RealtimeHub&) = delete;
  RealtimeHub& operator=(const RealtimeHub&) = delete;

  // Completes the upgrade of an HTTP request already read from `fd` (a descriptor the hub now
  // owns) and serves the connection until either side closes it. Blocks the calling thread.
  void serve(int fd, const std::vector<std::pair<std::string, std::string>>& requestHeaders) override;

  // Sends to every authenticated connection of the branch (of that company) / of the employee.
  // Returns how many connections it was queued on.
  int publishToBranch(std::int64_t companyId, std::int64_t branchId, const nlohmann::json& message);
  int publishToEmployee(std::int64_t companyId, std::int64_t employeeId, const nlohmann::json& message);
  int connections() const;

  // Closes every connection (the sandbox is stopping).
  void stop() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::sandbox
