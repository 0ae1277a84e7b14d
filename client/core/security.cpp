/*
 * Decides whether an incoming request may go on, and hardens responses. refusal checks in this
 * order: desktop-scheme reads pass at once, then the Host allow-list applies to the web server,
 * then safe methods pass, then web-server writes get same-origin checks, then any write needs the
 * CSRF token when the policy requires it. randomToken makes such tokens and constantTimeEquals
 * compares them.
 */
#include "client/core/security.hpp"

#include <openssl/rand.h>

#include <algorithm>

namespace qm::security {

std::vector<std::string> loopbackHosts(int port) {
  auto p = std::to_string(port);
  return {"127.0.0.1:" + p, "localhost:" + p, "[::1]:" + p};
}

bool isLoopbackAddress(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host.starts_with("127.");
}

std::optional<std::string> refusal(const http::Request& req, const Policy& policy, std::string_view csrfToken) {
  // The desktop's own scheme is reachable only from its web view.
  if (req.transport == http::Transport::DesktopScheme && req.isSafeMethod()) return std::nullopt;

  if (req.transport == http::Transport::WebServer && !policy.allowedHosts.empty()) {
    auto host = req.header("Host").value_or("");
    if (std::find(policy.allowedHosts.begin(), policy.allowedHosts.end(), host) == policy.allowedHosts.end())
      return "Host no permitido";
  }
  if (req.isSafeMethod()) return std::nullopt;

  if (req.transport == http::Transport::WebServer) {
    if (auto origin = req.header("Origin"); origin && *origin != "null") {
      if (*origin != req.scheme + "://" + req.header("Host").value_or("")) return "Origen no permitido";
    }
    if (req.header("Sec-Fetch-Site").value_or("") == "cross-site") return "Origen no permitido";
  }
  if (policy.requireCsrf) {
    auto sent = req.header(kCsrfHeader);
    // The header wins; the form field is read only when the header is absent.
    if (!sent) sent = req.formField(kCsrfField);
    // An empty expected token refuses every write, whatever was sent.
    if (!sent || csrfToken.empty() || !constantTimeEquals(*sent, csrfToken))
      return "La sesión de la página caducó. Recarga la página e inténtalo de nuevo.";
  }
  return std::nullopt;
}

void addSecurityHeaders(http::Response& res) {
  res.setHeader(
      "Content-Security-Policy",
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
      "font-src 'self'; connect-src 'self' http://127.0.0.1:* http://localhost:*; object-src 'none'; base-uri 'none'; "
      "frame-ancestors 'none'; form-action 'self'");
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.setHeader("X-Frame-Options", "DENY");
  res.setHeader("Referrer-Policy", "no-referrer");
}

std::string randomToken(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    // Each byte becomes two hex digits, high nibble first: 0xA7 gives "a7", so the result is 2 *
    // bytes characters (48 for the default 24).
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace qm::security
