#pragma once
// "Movimientos del Producto": the product movements viewer, a dialog loaded into "#qm-modal"
// from the catalog (a row's movements, or "MOVIMIENTOS" without a product), with its search,
// date range, type and text filters, the Excel export and the printable kardex report.
#include <string>
#include <string_view>

namespace qm {
class Engine;
}

namespace qm::catalog {

// The dialog's address for product `pid` (without one: the empty state and the search).
std::string movementsUrl(std::string_view pid = {});

// GET /inventario/movimientos (the dialog), its htmx endpoints under the same path, the
// "Excel" download and the print view /inventario/movimientos/imprimir.
void registerMovementsViewer(Engine& engine);

}  // namespace qm::catalog
