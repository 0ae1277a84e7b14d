/*
 * Sends requests to the service and turns every answer into either a ServiceResponse or a
 * ServiceError with a readable message. buildWireRequest turns the method, URL, body and options
 * into a WireRequest, and perform carries it. ServiceClient::send adds the API key, plus the
 * session's token and location, which it reads from the settings on each call. Failures go through
 * fail, which reports reachability to the ServiceHub, ends the session on 401 and raises a notice.
 * KioskClient uses the same building and sending path, but adds only its API key and returns any
 * answer as it came.
 */
#include "client/core/service/service_client.hpp"

#include "client/core/service/error_message.hpp"
#include "client/core/service/service_root.hpp"

namespace qm::service {

using nlohmann::json;

namespace {

constexpr const char* kSignedOutPageExempt = "/planilla/marcacion";

// A field value as form/multipart text; nullopt means "leave the field out".
std::optional<std::string> fieldText(const json& v) {
  // Null means absent; booleans become "true"/"false"; numbers and objects are written as JSON
  // text, e.g. 3.5 gives "3.5".
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string formEncode(const json& fields) {
  std::string out;
  for (const auto& [key, value] : fields.items()) {
    auto text = fieldText(value);
    if (!text) continue;
    if (!out.empty()) out += '&';
    out += http::urlEncode(key) + "=" + http::urlEncode(*text);
  }
  return out;
}

std::string trimmedPath(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

ServiceResponse toResponse(WireResponse&& wire, bool binary) {
  ServiceResponse r{wire.status, std::move(wire.headers), std::move(wire.body), nullptr};
  if (!binary) r.json = json::parse(r.body, nullptr, false);
  // A body that is not JSON, or a binary one, leaves json null rather than discarded, so callers
  // only need to test for null.
  if (r.json.is_discarded()) r.json = nullptr;
  return r;
}

}  // namespace

std::string messageOr(const json& body, std::string fallback) {
  if (body.is_object()) {
    auto it = body.find("message");
    if (it != body.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return fallback;
}

std::string ServiceResponse::contentType() const {
  auto it = headers.find("Content-Type");
  return it == headers.end() ? std::string() : it->second;
}

std::string ServiceHub::apiRoot(const Settings& settings) const {
  return resolveApiRoot(settings.get("api_url").value_or(""), config_.desktop, config_.deploymentRoot);
}

void ServiceHub::setConnectionListener(std::function<void(bool)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void ServiceHub::report(bool reachable) {
  reachable_ = reachable;
  std::function<void(bool)> listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  // The listener is copied under the lock and run outside it, so the mutex is not held while the
  // listener runs.
  if (listener) listener(reachable);
}

std::string urlWithQuery(std::string_view url, const http::Params& query) {
  std::string out(url);
  // A URL that already has a query gets its pairs appended with '&', e.g. "/x?a=1" plus {b:2}
  // gives "/x?a=1&b=2".
  char sep = out.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [k, v] : query) {
    out += sep + http::urlEncode(k) + "=" + http::urlEncode(v);
    sep = '&';
  }
  return out;
}

WireRequest buildWireRequest(std::string_view method, std::string_view url, const Body& body,
                             const RequestOptions& options) {
  WireRequest wire;
  wire.method = std::string(method);
  wire.url = urlWithQuery(url, options.query);
  wire.timeoutMs = options.timeoutMs;
  wire.cancel = options.cancel;
  // Binary answers accept any type; every other request asks for JSON.
  wire.headers.emplace_back("Accept", options.binary ? "*/*" : "application/json");
  std::visit(
      [&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, FormBody>) {
          wire.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
          wire.body = formEncode(b.fields);
        } else if constexpr (std::is_same_v<T, JsonBody>) {
          wire.headers.emplace_back("Content-Type", "application/json");
          wire.body = b.value.dump(-1, ' ', false, json::error_handler_t::replace);
        } else if constexpr (std::is_same_v<T, MultipartBody>) {
          std::vector<MultipartPart> parts;
          for (const auto& [key, value] : b.fields.items())
            if (auto text = fieldText(value)) parts.push_back({key, *text, std::nullopt, ""});
          for (const auto& f : b.files)
            parts.push_back(
                {f.field, f.bytes, f.filename, f.contentType.empty() ? "application/octet-stream" : f.contentType});
          wire.multipart = std::move(parts);
        }
      },
      body);
  return wire;
}

Result<ServiceResponse> ServiceClient::get(std::string_view path, const RequestOptions& options) {
  return send("GET", path, NoBody{}, options);
}
Result<ServiceResponse> ServiceClient::del(std::string_view path, const RequestOptions& options) {
  return send("DELETE", path, NoBody{}, options);
}
Result<ServiceResponse> ServiceClient::post(std::string_view path, Body body, const RequestOptions& options) {
  return send("POST", path, body, options);
}
Result<ServiceResponse> ServiceClient::put(std::string_view path, Body body, const RequestOptions& options) {
  return send("PUT", path, body, options);
}

Result<ServiceResponse> ServiceClient::send(std::string_view method, std::string_view path, const Body& body,
                                            const RequestOptions& options) {
  // Session headers are read on every request: signing in or changing branch takes
  // effect on the next one.
  auto token = settings_.get("qm_token");
  // When the caller pins a session token, the request is refused without being sent if the stored
  // token differs or is gone.
  if (options.offlineSessionToken && *options.offlineSessionToken != token.value_or("")) {
    ServiceError refused;
    refused.message = "La sesión de la venta pendiente cambió";
    return std::unexpected(refused);
  }
  auto wire = buildWireRequest(method, operationsRoot(apiRoot()) + std::string(path), body, options);
  wire.headers.emplace_back("X-API-KEY", hub_.config().apiKey);
  if (token && !token->empty()) wire.headers.emplace_back("Authorization", "Bearer " + *token);
  if (auto user = settings_.get("qm_user")) {
    auto record = json::parse(*user, nullptr, false);
    if (record.is_object() && record.contains("location") && record["location"].is_object()) {
      const auto& id = record["location"].value("id", json());
      if (id.is_string() && !id.get<std::string>().empty())
        wire.headers.emplace_back("X-Location", id.get<std::string>());
      // The location id is sent whether it is stored as text or as a number; an empty string sends
      // none.
      if (id.is_number()) wire.headers.emplace_back("X-Location", id.dump());
    }
  }

  auto answer = perform(wire);
  if (!answer) {
    ServiceError error{answer.error().message, 0, "", nullptr, answer.error().cancelled};
    if (error.cancelled) return std::unexpected(error);  // the caller went away: nothing to tell
    return std::unexpected(fail(std::move(error), options));
  }
  int status = answer->status;
  // acceptBelow500 hands 4xx answers back as responses for the caller to read; otherwise only 2xx
  // counts as success.
  bool accepted = options.acceptBelow500 ? status < 500 : (status >= 200 && status < 300);
  // Status 0 means no real answer, which acceptBelow500 alone would let through.
  if (accepted && status != 0) {
    hub_.report(true);
    return toResponse(std::move(*answer), options.binary);
  }
  ServiceError error;
  error.status = status;
  error.body = std::move(answer->body);
  error.json = json::parse(error.body, nullptr, false);
  if (error.json.is_discarded()) error.json = nullptr;
  return std::unexpected(fail(std::move(error), options));
}

ServiceError ServiceClient::fail(ServiceError error, const RequestOptions& options) {
  bool noAnswer = error.status == 0;
  // Only when nothing answered does the transport's text serve as a fallback; an answer with a
  // status is read from its body.
  std::string transport = noAnswer ? error.message : std::string();
  error.message = readableMessage(error.json, error.body, transport);
  // The envelope's message is overwritten, so callers reading error.json see the same text as
  // error.message.
  if (error.json.is_object()) error.json["message"] = error.message;
  // A 4xx answer leaves reachability as it was; only no answer or a 5xx marks the service
  // unreachable.
  if (noAnswer || error.status >= 500) hub_.report(false);

  if (error.status == 401) {
    // A 401 drops the stored token and user and signs out without a notice, unless the current
    // page is the exempt one, where it falls through to the notice.
    if (trimmedPath(hooks_.currentPath) != kSignedOutPageExempt) {
      settings_.remove("qm_token");
      settings_.remove("qm_user");
      if (hooks_.signedOut) hooks_.signedOut();
      return error;
    }
  }
  if (!options.skipErrorToast && hooks_.notice) {
    Notice n = Notice::error(error.message, "api-error");
    n.durationMs = 6000;
    hooks_.notice(std::move(n));
  }
  return error;
}

std::expected<ServiceResponse, TransportError> KioskClient::get(std::string_view path, const http::Params& query) {
  return send("GET", path, NoBody{}, query);
}

std::expected<ServiceResponse, TransportError> KioskClient::post(std::string_view path, const Body& body,
                                                                 const http::Params& query) {
  return send("POST", path, body, query);
}

std::expected<ServiceResponse, TransportError> KioskClient::send(std::string_view method, std::string_view path,
                                                                 const Body& body, const http::Params& query) {
  RequestOptions options;
  options.query = query;
  auto wire = buildWireRequest(method, operationsRoot(root_) + std::string(path), body, options);
  wire.headers.emplace_back("X-API-KEY", apiKey_);
  auto answer = perform(wire);
  // Transport failures come back as they are; any status, even 5xx, is returned as a response, and
  // nothing is reported to a hub.
  if (!answer) return std::unexpected(answer.error());
  return toResponse(std::move(*answer), false);
}

}  // namespace qm::service
