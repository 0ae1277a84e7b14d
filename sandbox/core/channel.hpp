#pragma once
// A connection kept open after an HTTP upgrade: "/ws", the realtime channel a subsystem serves.
// The HTTP library cannot hand over an upgraded connection, so the server gives the channel the
// request's socket.
#include <string>
#include <utility>
#include <vector>

namespace qm::sandbox {

class Channel {
 public:
  virtual ~Channel() = default;
  // Completes the upgrade of a request already read from `fd` (a descriptor the channel now owns)
  // and serves the connection until either side closes it. Blocks the calling worker.
  virtual void serve(int fd, const std::vector<std::pair<std::string, std::string>>& requestHeaders) = 0;
  // Closes every connection (the sandbox is stopping).
  virtual void stop() = 0;
};

}  // namespace qm::sandbox
