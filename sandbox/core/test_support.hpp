#pragma once
// A sandbox on a free loopback port in a temporary folder, and a client that talks to it.
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sandbox/core/server.hpp"
#include "sandbox/core/sessions.hpp"
#include "sandbox/operations.hpp"

namespace qm::sandbox::testing {

inline constexpr const char* kApiKey = "5f2a9c4e1b7d3a8f6c0e2b4d";

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-sandbox-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

inline SandboxOptions testOptions(const std::filesystem::path& dir, bool faults = true) {
  SandboxOptions o;
  o.dataDir = dir;
  o.apiKey = kApiKey;
  o.faults = faults;
  return o;
}

// "/backend/seller/rest" + operation.
inline std::string rest(std::string_view operation) {
  return std::string(kOperationsRoot) + std::string(operation);
}

inline nlohmann::json json(const httplib::Result& result) {
  if (!result) return nullptr;
  return nlohmann::json::parse(result->body, nullptr, false);
}

struct TestSandbox {
  TempDir dir;
  std::unique_ptr<Server> server;

  explicit TestSandbox(const Server::Wiring& wire = registerAllOperations, bool faults = true) {
    auto started = Server::start(testOptions(dir.path, faults), wire);
    if (!started) throw std::runtime_error(started.error());
    server = std::move(*started);
  }

  // A client that sends the API key, as the service client does.
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    c->set_default_headers({{"X-API-KEY", kApiKey}});
    c->set_read_timeout(10, 0);
    return c;
  }

  std::string signIn(std::int64_t userId, std::int64_t companyId, std::int64_t branchId) {
    return server->storage().transaction([&](SQLite::Database& db) {
      return createSession(db, {.userId = userId, .companyId = companyId, .branchId = branchId}).value();
    });
  }
};

inline httplib::Headers bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

}  // namespace qm::sandbox::testing
