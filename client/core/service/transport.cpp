#include "client/core/service/transport.hpp"

#include <curl/curl.h>

#include <cctype>

namespace qm::service {

namespace {

struct Global {
  Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Per thread: the multi handle keeps the connection cache, so a worker thread talking to
// the same service reuses its connection.
struct ThreadHandles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  ThreadHandles() {
    static Global global;
    multi = curl_multi_init();
    easy = curl_easy_init();
  }
  ~ThreadHandles() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }
};

ThreadHandles& handles() {
  thread_local ThreadHandles h;
  return h;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* res = static_cast<WireResponse*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    res->headers.clear();  // a new answer (after a redirect or 100 Continue)
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    res->headers[std::string(line.substr(0, colon))] = std::string(value);
  }
  return size * count;
}

std::string transportMessage(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return "No se pudo conectar con el servicio";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "No se encontró la dirección del servicio";
    case CURLE_OPERATION_TIMEDOUT:
      return "El servicio tardó demasiado en responder";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return "Se perdió la conexión con el servicio";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return "No se pudo establecer una conexión segura con el servicio";
    default:
      return std::string("Error de red: ") + curl_easy_strerror(code);
  }
}

}  // namespace

// Ties a token to the running transfer so cancel() can wake it.
class WakeRegistration {
 public:
  WakeRegistration(CancelToken* token, CURLM* multi) : token_(token) {
    if (!token_) return;
    std::lock_guard lock(token_->mutex_);
    token_->multi_ = multi;
  }
  ~WakeRegistration() {
    if (!token_) return;
    std::lock_guard lock(token_->mutex_);
    token_->multi_ = nullptr;
  }
  WakeRegistration(const WakeRegistration&) = delete;
  WakeRegistration& operator=(const WakeRegistration&) = delete;

 private:
  CancelToken* token_;
};

void CancelToken::cancel() {
  cancelled_ = true;
  std::lock_guard lock(mutex_);
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

std::expected<WireResponse, TransportError> perform(const WireRequest& request) {
  if (request.cancel && request.cancel->cancelled())
    return std::unexpected(TransportError{"Solicitud cancelada", true});
  auto& h = handles();
  CURL* easy = h.easy;
  curl_easy_reset(easy);
  WireResponse response;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request.timeoutMs > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.timeoutMs);

  curl_slist* headers = nullptr;
  for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  curl_mime* mime = nullptr;
  if (request.multipart) {
    mime = curl_mime_init(easy);
    for (const auto& part : *request.multipart) {
      curl_mimepart* p = curl_mime_addpart(mime);
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.value.data(), part.value.size());
      if (part.filename) curl_mime_filename(p, part.filename->c_str());
      if (!part.contentType.empty()) curl_mime_type(p, part.contentType.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
    headers = curl_slist_append(headers, "Expect:");
  } else if (request.method != "GET" && request.method != "DELETE") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  if (request.method != "GET" && request.method != "POST")
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "POST" && !request.multipart) curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  curl_multi_add_handle(h.multi, easy);
  CURLcode result = CURLE_OK;
  bool cancelled = false;
  {
    WakeRegistration wake(request.cancel.get(), h.multi);
    int running = 1;
    while (running) {
      if (request.cancel && request.cancel->cancelled()) {
        cancelled = true;
        break;
      }
      if (curl_multi_perform(h.multi, &running) != CURLM_OK) break;
      if (!running) break;
      curl_multi_poll(h.multi, nullptr, 0, 1000, nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &left))
      if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  }
  curl_multi_remove_handle(h.multi, easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  if (mime) curl_mime_free(mime);

  if (cancelled) return std::unexpected(TransportError{"Solicitud cancelada", true});
  if (result != CURLE_OK) return std::unexpected(TransportError{transportMessage(result)});
  response.status = static_cast<int>(status);
  return response;
}

}  // namespace qm::service
