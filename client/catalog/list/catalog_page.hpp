#pragma once
namespace qm {
class Engine;
}
namespace qm::catalog {
// "/inventario": the catalog's tabs, cards, filters, product table with its actions, the stock
// audit, product deletion, and the product pictures shown through the engine.
void registerCatalogPage(Engine& engine);
}  // namespace qm::catalog
