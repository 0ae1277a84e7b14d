#pragma once
// The sandbox service: our own local stand-in of the Remote service, with real state in
// SQLite, so every screen runs end to end on a fresh machine. Same wire format as the
// real service: envelope `code`/`message`/`data`, form/JSON/multipart bodies, the
// "X-API-KEY" header, bearer-token sessions and the "X-Location" branch.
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
  // Generated products and customers added to the demo company at start (see core/seed_scale.hpp).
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
  static std::expected<std::unique_ptr<Sandbox>, std::string> start(const SandboxOptions& options);
  virtual ~Sandbox() = default;
  virtual int port() const = 0;
  // "http://127.0.0.1:PORT/backend/seller": what the client takes as API_ROOT.
  virtual std::string apiRoot() const = 0;
  // Serves until stop() when started with `start`; the server runs on its own thread.
  virtual void stop() = 0;
};

// The demo accounts of the seed (username, role), for the README and the run command.
struct DemoAccount {
  const char* username;
  int role;
  const char* description;
};
inline constexpr DemoAccount kDemoAccounts[] = {
    {"dueno", 7, "dueño (todos los permisos)"},
    {"admin", 5, "administrador"},
    {"cajero", 3, "cajero (ventas y caja)"},
};

}  // namespace qm::sandbox
