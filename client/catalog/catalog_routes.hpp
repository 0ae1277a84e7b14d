#pragma once
namespace qm {
class Engine;
}
namespace qm::catalog {
// The catalog's screens: "/inventario" (with the product editor, the stock adjustment, the stock
// audit and product deletion) and "/categorias". The quick product form is registered by the
// screens that open it (registerQuickProduct). Call before the shell's routes.
void registerCatalogScreens(Engine& engine);
}  // namespace qm::catalog
