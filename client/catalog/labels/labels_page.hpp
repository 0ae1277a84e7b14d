#pragma once
// "Imprimir Etiquetas (Stickers)": the label printing dialog of a product, loaded into
// "#qm-modal" from the catalog row, and the sticker sheet it opens in a window to print.
#include <string>
#include <string_view>

namespace qm {
class Engine;
}

namespace qm::catalog {

// The dialog's address for product `pid`.
std::string labelsUrl(std::string_view pid);

// GET /inventario/etiquetas?pid= (the dialog), POST /inventario/etiquetas/imprimir (checks the
// settings, then asks the page to open the sheet) and GET /inventario/etiquetas/imprimir (the
// sheet, which prints and closes itself).
void registerLabelPrinting(Engine& engine);

}  // namespace qm::catalog
