#pragma once
// The running sandbox: storage, the operations registry and the HTTP server on its own thread.
// Every request under "/backend/seller/rest" goes through one dispatcher that checks, in order:
// the "X-API-KEY" (identifies the client, 403), the operation (404/405), the bearer session (401),
// the "X-Location" branch (403), the operation's Access (403), the body (400); then the handler runs.
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sandbox/core/registry.hpp"
#include "sandbox/core/sandbox_api.hpp"
#include "sandbox/core/storage.hpp"

namespace qm::sandbox {

inline constexpr std::string_view kOperationsRoot = "/backend/seller/rest";

using Wiring = std::function<void(Registry&)>;

// What the framework serves; the subsystems provide all of it (sandbox/operations.hpp).
struct Parts {
  std::span<const Migration> migrations;  // the schema and its data, in version order
  // Runs at every start, after the migrations, in one transaction: data that tops itself up.
  std::function<void(SQLite::Database&, const SandboxOptions&)> seed;
  Wiring operations;
};

class Server final : public Sandbox {
 public:
  // Opens the storage (migrations, seed), registers the operations (plus the test hooks when
  // options.faults), binds and returns once the server listens.
  static std::expected<std::unique_ptr<Server>, std::string> start(const SandboxOptions& options, const Parts& parts);
  ~Server() override;

  int port() const override;
  std::string apiRoot() const override;
  void stop() override;
  // For tests and tools that prepare state directly (a session, another company).
  Storage& storage();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::sandbox
