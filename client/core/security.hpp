#pragma once
// Request checks that every transport shares: which Host names may reach us (DNS
// rebinding), same-origin state changes, the CSRF token, and the response headers
// that keep the page strict (no inline script, no framing).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/http.hpp"

namespace qm::security {

struct Policy {
  // Host header values accepted ("127.0.0.1:8080", "localhost:8080"). Empty: any host
  // (the web server told to listen on the shop's network).
  std::vector<std::string> allowedHosts;
  bool requireCsrf = true;
};

// Host values for a loopback listener on `port`.
std::vector<std::string> loopbackHosts(int port);
bool isLoopbackAddress(std::string_view host);

// Returns why the request is refused, or nothing when it may go on.
std::optional<std::string> refusal(const http::Request& req, const Policy& policy, std::string_view csrfToken);

void addSecurityHeaders(http::Response& res);

std::string randomToken(std::size_t bytes = 24);
bool constantTimeEquals(std::string_view a, std::string_view b);

inline constexpr const char* kCsrfHeader = "X-CSRF-Token";
inline constexpr const char* kCsrfField = "_csrf";

}  // namespace qm::security
