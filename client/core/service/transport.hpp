#pragma once
// HTTP out (libcurl). One request at a time per thread, connections reused per thread,
// cancellation that takes effect at once (the multi interface is woken up).
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/http.hpp"

namespace qm::service {

// Lets a caller abandon a pending request (a screen that went away).
class CancelToken {
 public:
  void cancel();
  bool cancelled() const { return cancelled_; }

 private:
  friend class WakeRegistration;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  void* multi_ = nullptr;  // the transfer to wake while one runs
};

struct MultipartPart {
  std::string name;
  std::string value;                    // text or file bytes
  std::optional<std::string> filename;  // set for a file part
  std::string contentType;
};

struct WireRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::vector<MultipartPart>> multipart;
  long timeoutMs = 0;  // 0: none
  std::shared_ptr<CancelToken> cancel;
};

struct WireResponse {
  int status = 0;
  http::Headers headers;
  std::string body;
};

struct TransportError {
  std::string message;
  bool cancelled = false;
};

std::expected<WireResponse, TransportError> perform(const WireRequest& request);

}  // namespace qm::service
