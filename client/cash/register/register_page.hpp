#pragma once
namespace qm {
class Engine;
}
namespace qm::cash {
// "/caja": the tabs "Turno de Caja Actual" (checking, opening form, open session with its
// movements and the closing dialog, result card) and "Historial de Cajas", the movement
// correction dialog and the arqueo PDF served from a local address.
void registerRegisterPage(Engine& engine);
}  // namespace qm::cash
