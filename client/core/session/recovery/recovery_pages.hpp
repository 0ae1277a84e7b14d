#pragma once
namespace qm {
class Engine;
}
namespace qm::session {
// "/forgot-password" and "/reset-password".
void registerRecoveryPages(Engine& engine);
}  // namespace qm::session
