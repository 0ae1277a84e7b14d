#pragma once
namespace qm {
class Engine;
}
namespace qm::catalog {
// "/categorias" ("Gestión de Categorías"): the table with its title search, the category dialog
// (new and edit) and deletion.
void registerCategoriesPage(Engine& engine);
}  // namespace qm::catalog
