#pragma once
namespace qm {
class Engine;
}
namespace qm::catalog {
// The "Ajuste Manual de Stock" dialog of a catalog row ("/inventario/ajuste" with `pid`,
// `nombre`, `stock` and `unidad`) and its submission.
void registerStockAdjustment(Engine& engine);
}  // namespace qm::catalog
