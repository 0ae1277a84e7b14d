#pragma once
namespace qm {
class Engine;
}
namespace qm::cash {
// "/caja/movimientos": miscellaneous income and expenses of the branch over a date range, the
// "NUEVO MOVIMIENTO" dialog (one idempotency key per opened form), the correction dialog and the
// local "ANALIZAR CON IA" diagnosis.
void registerMovementsPage(Engine& engine);
}  // namespace qm::cash
