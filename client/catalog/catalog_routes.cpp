/*
 * Registers all of the catalog's screens on the engine in one call: the product list, the product
 * editor, the stock adjustment, the categories page, the movements viewer and label printing, each
 * through its own registration function.
 */
#include "client/catalog/catalog_routes.hpp"

#include "client/catalog/adjustment/stock_adjustment.hpp"
#include "client/catalog/categories/categories_page.hpp"
#include "client/catalog/editor/product_editor.hpp"
#include "client/catalog/labels/labels_page.hpp"
#include "client/catalog/list/catalog_page.hpp"
#include "client/catalog/movements/movements_page.hpp"

namespace qm::catalog {

void registerCatalogScreens(Engine& engine) {
  registerCatalogPage(engine);
  registerProductEditor(engine);
  registerStockAdjustment(engine);
  registerCategoriesPage(engine);
  registerMovementsViewer(engine);
  registerLabelPrinting(engine);
}

}  // namespace qm::catalog
