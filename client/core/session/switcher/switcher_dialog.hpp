#pragma once
namespace qm {
class Engine;
}
namespace qm::session {
// The "Cambiar empresa" dialog and "Registrar otra empresa".
void registerSwitcherDialog(Engine& engine);
}  // namespace qm::session
