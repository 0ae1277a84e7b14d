#pragma once
namespace qm {
class Engine;
}
namespace qm::session {
// "/login" and sign-out ("/logout").
void registerLoginPage(Engine& engine);
}  // namespace qm::session
