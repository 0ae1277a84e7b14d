#pragma once
namespace qm {
class Engine;
}
namespace qm::session {
// The session's pages and its background refreshes.
void registerSessionRoutes(Engine& engine);
}  // namespace qm::session
