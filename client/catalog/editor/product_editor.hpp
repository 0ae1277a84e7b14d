#pragma once
namespace qm {
class Engine;
}
namespace qm::catalog {
// The product editor dialog ("Registro de Nuevo Producto/Servicio" / "Editar Ficha de Producto"),
// opened into "#qm-modal" from "/inventario/editor" (with `producto`, the listed product as JSON
// text, to edit it), and its endpoints: kind, affectation and currency changes, the picture,
// the SUNAT classifier search and the save.
void registerProductEditor(Engine& engine);
}  // namespace qm::catalog
