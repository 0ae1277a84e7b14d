/*
 * Starts the sandbox as a Server given the sandbox's parts, returning the server's error text
 * unchanged when starting fails.
 */
#include "sandbox/sandbox.hpp"

#include "sandbox/operations.hpp"

namespace qm::sandbox {

std::expected<std::unique_ptr<Sandbox>, std::string> Sandbox::start(const SandboxOptions& options) {
  auto server = Server::start(options, sandboxParts());
  if (!server) return std::unexpected(server.error());
  return std::unique_ptr<Sandbox>(std::move(*server));
}

}  // namespace qm::sandbox
