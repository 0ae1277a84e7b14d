/*
 * Runs the sandbox's HTTP front: every route of every method reaches one handler, which hands
 * "/ws" upgrades to the realtime channel and dispatches everything else to a registered operation.
 * start opens and seeds storage, wires the operations and binds, then runs the accept loop on its
 * own thread and returns only once that loop runs. A request goes through path normalisation,
 * optional injected faults, the API key, operation matching, session and branch lookup, access
 * checks and body parsing before its handler runs. All database work goes through the shared
 * Storage.
 */
#include "sandbox/core/server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <thread>

#include "sandbox/core/body.hpp"
#include "sandbox/core/faults.hpp"
#include "sandbox/core/sessions.hpp"

namespace qm::sandbox {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Strips only spaces and tabs; an all-blank text gives an empty string.
std::string trim(std::string_view text) {
  auto start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

// Unequal lengths answer false at once; equal lengths are compared with CRYPTO_memcmp, whose time
// does not depend on where the bytes differ.
bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The "Bearer " prefix is matched case-insensitively and needs seven characters. So "bearer  abc"
// gives "abc", while a bare "Bearer" gives an empty string, which the dispatcher treats as no
// token.
std::string bearerToken(const httplib::Request& in) {
  auto value = trim(in.get_header_value("Authorization"));
  if (value.size() < 7 || lower(value.substr(0, 7)) != "bearer ") return {};
  return trim(std::string_view(value).substr(7));
}

// Accepts only a whole-text base-10 integer: "12" gives 12 and "-3" gives -3, while "", "12a",
// "+5" and values past int64 give nullopt.
std::optional<std::int64_t> parseId(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// -1, for a family other than IPv4 or IPv6, never equals a real port.
int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// Other families give the empty string, since the buffer starts zeroed.
std::string hostOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  else if (address.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
  return text;
}

// The HTTP library offers no way to close a connection without answering, so find this request's
// socket among the process's descriptors by its address pair and shut it down: the client then
// reads end-of-stream before any byte, as when a proxy or the network drops the connection.
int socketOf(const httplib::Request& in) {
  int found = -1;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return found;
  while (auto* entry = readdir(dir)) {
    auto fd = parseId(entry->d_name);
    // The directory stream's own descriptor is listed too and is skipped.
    if (!fd || *fd == dirfd(dir)) continue;
    int sock = static_cast<int>(*fd);
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    // The local port is compared only when the request carries a positive one.
    if (in.local_port > 0 && portOf(local) != in.local_port) continue;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    if (portOf(peer) != in.remote_port || hostOf(peer) != in.remote_addr) continue;
    found = sock;
    break;
  }
  closedir(dir);
  return found;
}

void dropConnection(const httplib::Request& in) {
  if (int sock = socketOf(in); sock >= 0) shutdown(sock, SHUT_RDWR);
}

// Both headers are compared lower-cased, and Connection need only contain "upgrade", so
// "keep-alive, Upgrade" qualifies.
bool isWebSocketUpgrade(const httplib::Request& in) {
  return lower(in.get_header_value("Upgrade")) == "websocket" &&
         lower(in.get_header_value("Connection")).find("upgrade") != std::string::npos;
}

}  // namespace

// Member order matters: registry is built from options and *storage in its initializer, so both
// must be declared, and thus initialized, before it.
struct Server::Impl {
  SandboxOptions options;
  std::unique_ptr<Storage> storage;
  Registry registry{options, *storage};
  TestHooks hooks;
  httplib::Server http;
  std::thread thread;
  int port = 0;

  Impl(SandboxOptions o, std::unique_ptr<Storage> s) : options(std::move(o)), storage(std::move(s)) {}

  // "/ws": take the request's socket (a duplicate, which the channel owns) and serve the channel on
  // this worker until it closes. The library's own answer afterwards goes nowhere: the socket is
  // shut by then.
  void serveChannel(Channel& channel, const httplib::Request& in) {
    // The dup gives the channel its own descriptor to own and close, while the library keeps the
    // original. Shutting the original afterwards ends the connection for both.
    int sock = socketOf(in);
    if (sock < 0) return;
    int own = dup(sock);
    if (own < 0) return;
    std::vector<std::pair<std::string, std::string>> headers(in.headers.begin(), in.headers.end());
    channel.serve(own, headers);
    shutdown(sock, SHUT_RDWR);
  }

  void serve(const httplib::Request& in, httplib::Response& out) {
    // "/ws" is special only when the registry has a channel; otherwise it falls through to
    // dispatch, which answers 404.
    if (auto* channel = registry.channel(); channel && in.path == "/ws") {
      if (!isWebSocketUpgrade(in)) {
        out.status = 426;
        out.set_content("Se requiere WebSocket", "text/plain; charset=utf-8");
        return;
      }
      serveChannel(*channel, in);
      return;
    }
    bool dropped = false;
    Reply reply;
    try {
      reply = dispatch(in, dropped);
    } catch (const std::exception& e) {
      // An exception escaping dispatch or the handler becomes a 500 whose text carries e.what().
      reply = fail(500, std::string("Error interno del sandbox: ") + e.what());
    }
    if (dropped) return;  // the socket is already shut; nothing will be written
    out.status = reply.status;
    for (const auto& [name, value] : reply.headers) out.set_header(name, value);
    out.set_content(reply.payload(), reply.contentType);
  }

  Reply dispatch(const httplib::Request& in, bool& dropped) {
    std::string_view path = in.path;
    // Uploaded pictures (logos, products) are plain addresses a page shows in <img>: no API key.
    constexpr std::string_view kUserFiles = "/backend/userfiles/";
    bool userFile = in.method == "GET" && path.starts_with(kUserFiles);
    // The path must be kOperationsRoot itself or continue with '/': "/backend/seller/restx" is a
    // 404, while "/backend/seller/rest/x" passes. User files are served only to GET.
    if (!userFile && (!path.starts_with(kOperationsRoot) ||
                      (path.size() > kOperationsRoot.size() && path[kOperationsRoot.size()] != '/')))
      return fail(404, "Ruta no encontrada");
    // "/backend/seller/rest/items//" becomes "/items", "/backend/seller/rest" becomes "/", and
    // "/backend/userfiles/a.png" becomes "/userfiles/a.png". This relative path keys the counts,
    // the faults and the operation matching.
    std::string relative(userFile ? path.substr(std::string_view("/backend").size())
                                  : path.substr(kOperationsRoot.size()));
    while (relative.size() > 1 && relative.back() == '/') relative.pop_back();
    if (relative.empty()) relative = "/";

    hooks.countRequest(relative);
    bool dropAfter = false;
    // Faults are consulted before the API key, so an injected fault hits even requests that would
    // be refused. Drop closes without answering. Slow pauses and then carries on normally, or
    // answers 503 if the pause is cut short. DropAfter runs the handler, keeping what it wrote,
    // and then drops. Any other mode answers the fault's reply at once.
    if (options.faults) {
      if (auto fault = hooks.takeFault(relative)) {
        dropAfter = fault->mode == Fault::Mode::DropAfter;
        if (fault->mode == Fault::Mode::Drop) {
          dropConnection(in);
          dropped = true;
          return {};
        }
        if (fault->mode == Fault::Mode::Slow) {
          if (!hooks.pause(fault->delay)) return fail(503, "El sandbox se está deteniendo");
        } else if (!dropAfter) {
          return *faultReply(*fault);
        }
      }
    }

    if (!userFile && !options.apiKey.empty() && !sameSecret(in.get_header_value("X-API-KEY"), options.apiKey))
      return fail(403, kBadApiKey);

    auto contentType = in.get_header_value("Content-Type");
    std::vector<UploadedFile> parts;
    for (const auto& [name, part] : in.files)
      parts.push_back({part.name, part.filename, part.content_type, part.content});
    auto parsed = parseBody(contentType, in.body, std::move(parts));
    auto query = nlohmann::json::object();
    if (auto mark = in.target.find('?'); mark != std::string::npos)
      query = parseUrlEncoded(std::string_view(in.target).substr(mark + 1));

    std::string method = in.method;
    // Forms can carry another method: a POST whose parsed body has a string "_method" of put,
    // patch or delete, in any case, is matched as that method. Other values are ignored.
    if (method == "POST" && parsed && parsed->fields.is_object()) {
      auto override = parsed->fields.find("_method");
      if (override != parsed->fields.end() && override->is_string()) {
        auto wanted = upper(override->get<std::string>());
        if (wanted == "PUT" || wanted == "PATCH" || wanted == "DELETE") method = wanted;
      }
    }

    auto match = registry.match(method, relative);
    if (!match) {
      // 405 when the path exists under another method; 404 when no operation has it at all.
      if (registry.hasPath(relative)) return fail(405, "Método no permitido para esta operación");
      return fail(404, "Operación no encontrada: " + method + " " + relative);
    }
    const Operation& op = *match->operation;

    std::optional<Session> session;
    // A token is looked up even for operations that need no session, so handlers can still see the
    // caller. A token with no live session just leaves session empty.
    if (auto token = bearerToken(in); !token.empty())
      session = storage->read([&](SQLite::Database& db) { return findSession(db, token); });
    if (op.access.session && !session) return fail(401, kSessionExpired);

    // X-Location is ignored without a session. With one, a non-numeric value or a branch the user
    // may not use gives 403; otherwise it replaces the session's branch for this call only.
    if (auto location = trim(in.get_header_value("X-Location")); !location.empty() && session) {
      auto branch = parseId(location);
      bool allowed = branch && storage->read([&](SQLite::Database& db) { return mayUseBranch(db, *session, *branch); });
      if (!allowed) return fail(403, kBranchRefused);
      session->branchId = *branch;
    }

    Call call(*storage, options);
    call.method = method;
    call.path = relative;
    call.params = std::move(match->params);
    // Names are lower-cased and repeated headers joined with ", ", so two "Accept" lines a and b
    // become "accept": "a, b".
    for (const auto& [name, value] : in.headers) {
      auto key = lower(name);
      // The HTTP library files the socket's addresses among the headers; they were not sent.
      if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port") continue;
      auto& slot = call.headers[key];
      slot = slot.empty() ? value : slot + ", " + value;
    }
    call.contentType = contentType;
    call.rawBody = in.body;
    call.query = std::move(query);
    call.session = std::move(session);

    // Access is checked before a body parse error is reported, so a caller without rights gets the
    // refusal rather than 400 for a malformed body.
    if (auto refused = checkAccess(op.access, call)) return *refused;
    if (!parsed) return fail(400, parsed.error());
    call.body = std::move(parsed->fields);
    call.files = std::move(parsed->files);
    mergeQuery(call.body, call.query);
    auto reply = op.handler(call);
    if (dropAfter) {
      dropConnection(in);
      dropped = true;
      return {};
    }
    return reply;
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  stop();
}

// Each failure before the listener runs returns a message, and the storage opened so far is
// released with it. The seed runs in one transaction, so a throwing seed leaves none of its rows.
std::expected<std::unique_ptr<Server>, std::string> Server::start(const SandboxOptions& options, const Parts& parts) {
  auto storage = Storage::open(options.dataDir, options, parts.migrations);
  if (!storage) return std::unexpected(storage.error());
  if (parts.seed) {
    try {
      (*storage)->transaction([&](SQLite::Database& db) { parts.seed(db, options); });
    } catch (const std::exception& e) {
      return std::unexpected(std::string("No se pudieron generar los datos de prueba: ") + e.what());
    }
  }
  auto impl = std::make_unique<Impl>(options, std::move(*storage));

  if (parts.operations) parts.operations(impl->registry);
  if (options.faults) registerTestOperations(impl->registry, impl->hooks);
  // Registration problems from all operations are reported together, joined by "; ", instead of
  // starting with a faulty registry.
  if (!impl->registry.problems().empty()) {
    std::string all;
    for (const auto& p : impl->registry.problems()) all += (all.empty() ? "" : "; ") + p;
    return std::unexpected(all);
  }

  auto& http = impl->http;
  // Slow answers, open requests and realtime connections each hold a worker: keep more than the default eight.
  http.new_task_queue = [] { return new httplib::ThreadPool(64); };
  http.set_payload_max_length(64 * 1024 * 1024);
  // The library's default also sets SO_REUSEPORT, which would let a second sandbox share a busy port.
  http.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_tcp_nodelay(true);
  // An idle kept-alive connection holds a worker; a short wait lets stop() finish quickly.
  http.set_keep_alive_timeout(1);  // small answers must not wait for the peer's delayed ACK
  // Handlers keep this raw pointer; stop, also called from ~Server, joins the server thread before
  // impl_ can be destroyed.
  Impl* self = impl.get();
  auto handler = [self](const httplib::Request& in, httplib::Response& out) { self->serve(in, out); };
  http.Get(".*", handler);
  http.Post(".*", handler);
  http.Put(".*", handler);
  http.Patch(".*", handler);
  http.Delete(".*", handler);
  http.Options(".*", handler);

  // Port 0 asks the library for any free port and takes the number it returns. A fixed port is
  // answered back as itself when binding works, and a result of 0 or below means failure.
  int port = options.port == 0 ? http.bind_to_any_port(options.host)
                               : (http.bind_to_port(options.host, options.port) ? options.port : -1);
  if (port <= 0) return std::unexpected("No se pudo escuchar en " + options.host + ":" + std::to_string(options.port));
  impl->port = port;
  impl->thread = std::thread([self] { self->http.listen_after_bind(); });
  // stop() only takes effect once the accept loop runs, so wait for it.
  for (int i = 0; i < 5000 && !http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!http.is_running()) {
    http.stop();
    impl->thread.join();
    return std::unexpected("El servidor del sandbox no arrancó");
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::port() const {
  return impl_->port;
}

std::string Server::apiRoot() const {
  return "http://" + impl_->options.host + ":" + std::to_string(impl_->port) + kRootPath;
}

void Server::stop() {
  // A second call finds the thread already joined and returns at once, so ~Server can call it
  // again after an explicit stop.
  if (!impl_ || !impl_->thread.joinable()) return;
  // The hooks and the channel are told first; only then does the HTTP server stop and its listen
  // thread get joined.
  impl_->hooks.stopping();
  if (auto* channel = impl_->registry.channel()) channel->stop();
  impl_->http.stop();
  impl_->thread.join();
}

Storage& Server::storage() {
  return *impl_->storage;
}

}  // namespace qm::sandbox
