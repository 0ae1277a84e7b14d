#include "client/core/web_server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include "client/core/asset_set.hpp"
#include "client/core/engine.hpp"

namespace qm {

namespace {

constexpr std::size_t kCompressFrom = 1024;  // smaller answers gain nothing
constexpr int kDynamicQuality = 4;           // a few ms for a large page, most of the gain

bool compressible(std::string_view type) {
  return type.starts_with("text/") || type.find("json") != std::string_view::npos ||
         type.find("javascript") != std::string_view::npos || type.find("svg") != std::string_view::npos;
}

}  // namespace

struct WebServer::Impl {
  Engine& engine;
  httplib::Server server;
  explicit Impl(Engine& e) : engine(e) {}

  void serve(const httplib::Request& in, httplib::Response& out, const httplib::ContentReader* reader) {
    http::Request req;
    req.transport = http::Transport::WebServer;
    req.method = in.method;
    req.path = in.path;
    for (const auto& [k, v] : in.params) req.query.emplace(k, v);
    for (const auto& [k, v] : in.headers) req.headers[k] = v;
    if (reader) {
      (*reader)([&](const char* data, size_t len) {
        req.body.append(data, len);
        return true;
      });
    } else {
      req.body = in.body;
    }
    auto res = engine.handle(std::move(req));
    out.status = res.status;
    for (const auto& [k, v] : res.headers)
      if (k != "Content-Type") out.set_header(k, v);
    for (const auto& [_, cookie] : res.setCookies) out.set_header("Set-Cookie", cookie);
    auto type = res.header("Content-Type").value_or("text/plain");
    if (res.stream) {
      // Event streams: a comment every few seconds finds a closed page (the write fails).
      out.set_chunked_content_provider(
          type, [stream = res.stream, first = std::move(res.body)](size_t, httplib::DataSink& sink) mutable {
            if (!first.empty()) {
              std::string piece = std::exchange(first, {});
              return sink.write(piece.data(), piece.size());
            }
            auto piece = stream->pull(std::chrono::seconds(10));
            if (!piece) {
              sink.done();
              return true;
            }
            if (piece->empty()) *piece = ": \n\n";
            return sink.write(piece->data(), piece->size());
          });
    } else if (res.body.empty()) {
      if (res.status != 304) out.set_content(std::string(), type);
    } else {
      // Answers are compressed here, quickly: the server library would use brotli's slowest
      // setting, tens of milliseconds for a screen's fragment. A sized provider keeps it from
      // compressing again.
      if (!res.header("Content-Encoding") && res.body.size() >= kCompressFrom && compressible(type) &&
          in.get_header_value("Accept-Encoding").find("br") != std::string::npos) {
        res.body = brotliCompress(res.body, kDynamicQuality);
        out.set_header("Content-Encoding", "br");
        out.set_header("Vary", "Accept-Encoding");
      }
      auto body = std::make_shared<std::string>(std::move(res.body));
      out.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
        sink.write(body->data() + offset, length);
        return true;
      });
    }
  }
};

WebServer::WebServer(Engine& engine) : impl_(std::make_unique<Impl>(engine)) {
  auto& s = impl_->server;
  // Open event streams each hold a worker: keep plenty.
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };
  s.set_payload_max_length(64 * 1024 * 1024);
  // The library's default also sets SO_REUSEPORT, which would let a second program
  // bind the port we are already serving; keep only SO_REUSEADDR.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.set_tcp_nodelay(true);
  auto withBody = [this](const httplib::Request& in, httplib::Response& out, const httplib::ContentReader& reader) {
    impl_->serve(in, out, &reader);
  };
  auto noBody = [this](const httplib::Request& in, httplib::Response& out) { impl_->serve(in, out, nullptr); };
  s.Get(".*", noBody);
  s.Options(".*", noBody);
  s.Delete(".*", noBody);
  s.Post(".*", withBody);
  s.Put(".*", withBody);
  s.Patch(".*", withBody);
}

WebServer::~WebServer() {
  stop();
}

int WebServer::bind(const std::string& host, int port) {
  if (port == 0) return impl_->server.bind_to_any_port(host);
  return impl_->server.bind_to_port(host, port) ? port : -1;
}

bool WebServer::run() {
  return impl_->server.listen_after_bind();
}

void WebServer::stop() {
  impl_->engine.relay().closeStreams();  // open event streams would hold their workers
  impl_->server.stop();
}

}  // namespace qm
