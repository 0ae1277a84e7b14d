#pragma once
// The engine served over HTTP for browsers (cpp-httplib).
#include <memory>
#include <string>

namespace qm {

class Engine;

class WebServer {
 public:
  explicit WebServer(Engine& engine);
  ~WebServer();
  // Binds; port 0 picks a free one. Returns the bound port or -1.
  int bind(const std::string& host, int port);
  // Serves until stop() (blocking).
  bool run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm
