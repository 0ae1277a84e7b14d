#pragma once
// The service client every signed-in screen uses: adds the API key, the session's bearer
// token and branch, sends one of the request encodings, and turns every failure into
// one readable message (shown once as a notice unless the caller asks for silence).
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/core/http.hpp"
#include "client/core/notices.hpp"
#include "client/core/service/transport.hpp"
#include "client/core/settings_store.hpp"

namespace qm::service {

// The build-time API key; the "api_key" setting of the program overrides it.
#ifndef QM_DEFAULT_API_KEY
#define QM_DEFAULT_API_KEY "5f3a9c2e7b1d4068a2c4e6f8"
#endif
inline constexpr const char* kDefaultApiKey = QM_DEFAULT_API_KEY;

struct NoBody {};
// Flat fields; a list or object inside a field goes as JSON text; null fields are left out.
struct FormBody {
  nlohmann::json fields = nlohmann::json::object();
};
struct JsonBody {
  nlohmann::json value;
};
struct FilePart {
  std::string field;
  std::string filename;
  std::string contentType;
  std::string bytes;
};
// Fields without a value (null) are not appended.
struct MultipartBody {
  nlohmann::json fields = nlohmann::json::object();
  std::vector<FilePart> files;
  // An update sent as POST with the field `_method` = "PUT".
  MultipartBody& asPut() {
    fields["_method"] = "PUT";
    return *this;
  }
};
using Body = std::variant<NoBody, FormBody, JsonBody, MultipartBody>;

struct RequestOptions {
  http::Params query;
  std::optional<std::string> offlineSessionToken;  // refused before sending when no longer current
  bool skipErrorToast = false;
  std::shared_ptr<CancelToken> cancel;
  long timeoutMs = 0;
  bool binary = false;          // the answer is a file, not JSON
  bool acceptBelow500 = false;  // every status below 500 is an answer to inspect
};

struct ServiceResponse {
  int status = 0;
  http::Headers headers;
  std::string body;
  // The JSON body (null when it is not JSON, or for binary answers).
  nlohmann::json json;
  std::string contentType() const;
};

struct ServiceError {
  std::string message;  // readable, for the user
  int status = 0;       // 0: no answer
  std::string body;
  nlohmann::json json;  // the body when it was JSON (with `message` filled in)
  bool cancelled = false;
};

template <typename T>
using Result = std::expected<T, ServiceError>;

struct ServiceConfig {
  std::string deploymentRoot;  // absolute; see resolveApiRoot
  std::string apiKey = kDefaultApiKey;
  bool desktop = false;
};

// Engine-wide: the configuration and the one connection listener.
class ServiceHub {
 public:
  explicit ServiceHub(ServiceConfig config) : config_(std::move(config)) {}
  const ServiceConfig& config() const { return config_; }
  std::string apiRoot(const Settings& settings) const;

  // The one function told true after every answer and false when the service is
  // unreachable. A new registration replaces the previous one.
  void setConnectionListener(std::function<void(bool)> listener);
  void report(bool reachable);
  // The last reachability seen (true until a failure says otherwise).
  bool lastReachable() const { return reachable_; }

 private:
  ServiceConfig config_;
  std::mutex mutex_;
  std::function<void(bool)> listener_;
  std::atomic<bool> reachable_{true};
};

// What the client needs from the screen it works for.
struct ClientHooks {
  std::function<void(Notice)> notice;
  std::function<void()> signedOut;  // after a 401 cleared the session
  std::string currentPath;          // the page the user is on
};

class ServiceClient {
 public:
  ServiceClient(ServiceHub& hub, Settings settings, ClientHooks hooks)
      : hub_(hub), settings_(std::move(settings)), hooks_(std::move(hooks)) {}

  Result<ServiceResponse> get(std::string_view path, const RequestOptions& options = {});
  Result<ServiceResponse> del(std::string_view path, const RequestOptions& options = {});
  Result<ServiceResponse> post(std::string_view path, Body body, const RequestOptions& options = {});
  Result<ServiceResponse> put(std::string_view path, Body body, const RequestOptions& options = {});
  Result<ServiceResponse> send(std::string_view method, std::string_view path, const Body& body,
                               const RequestOptions& options);

  std::string apiRoot() const { return hub_.apiRoot(settings_); }
  ServiceHub& hub() { return hub_; }

 private:
  ServiceError fail(ServiceError error, const RequestOptions& options);

  ServiceHub& hub_;
  Settings settings_;
  ClientHooks hooks_;
};

// The attendance kiosk's client: the API key and nothing else (no session headers, no
// message rules, no reachability report, no notices).
class KioskClient {
 public:
  explicit KioskClient(std::string apiRoot, std::string apiKey = kDefaultApiKey)
      : root_(std::move(apiRoot)), apiKey_(std::move(apiKey)) {}
  std::expected<ServiceResponse, TransportError> get(std::string_view path, const http::Params& query = {});
  std::expected<ServiceResponse, TransportError> post(std::string_view path, const Body& body,
                                                      const http::Params& query = {});

 private:
  std::expected<ServiceResponse, TransportError> send(std::string_view method, std::string_view path, const Body& body,
                                                      const http::Params& query);
  std::string root_;
  std::string apiKey_;
};

// The service's `message` when the answer has a non-empty one, else `fallback`: screens
// show the service's words first and their own fixed text second.
std::string messageOr(const nlohmann::json& body, std::string fallback);

// The request as it goes on the wire (exposed for tests).
WireRequest buildWireRequest(std::string_view method, std::string_view url, const Body& body,
                             const RequestOptions& options);
std::string urlWithQuery(std::string_view url, const http::Params& query);

}  // namespace qm::service
