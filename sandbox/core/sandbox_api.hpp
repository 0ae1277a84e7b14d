#pragma once
// What users of the sandbox see: how it is started, where its operations hang, and the running
// sandbox. The framework implements it (core/server.hpp); sandbox.cpp assembles the whole sandbox.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace qm::sandbox {

struct SandboxOptions {
  std::string host = "127.0.0.1";
  int port = 0;                           // 0: a free port
  std::filesystem::path dataDir;          // holds sandbox.db
  std::string apiKey;                     // expected "X-API-KEY" (identifies the client; not authentication)
  std::string demoPassword = "demo1234";  // password of the seeded demo accounts
  bool faults = false;                    // enables the fault-injection operations used by tests
  // Generated products and customers added to the demo company at start (see sandbox/seed_scale.hpp).
  std::int64_t seedExtraProducts = 0;
  std::int64_t seedExtraCustomers = 0;
  // What "/version_check" answers: the newest client version and where to get it.
  std::string latestVersion = "3.0.0";
  std::string versionNotes;
  std::string downloadUrl;
};

// The operations root is "/backend/seller/rest" on the sandbox's address.
inline constexpr const char* kRootPath = "/backend/seller";

class Sandbox {
 public:
  // The whole sandbox: every subsystem's schema, seed and operations (sandbox.cpp).
  static std::expected<std::unique_ptr<Sandbox>, std::string> start(const SandboxOptions& options);
  virtual ~Sandbox() = default;
  virtual int port() const = 0;
  // "http://127.0.0.1:PORT/backend/seller": what the client takes as API_ROOT.
  virtual std::string apiRoot() const = 0;
  // Serves until stop() when started with `start`; the server runs on its own thread.
  virtual void stop() = 0;
};

}  // namespace qm::sandbox
