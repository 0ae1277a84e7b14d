#include "client/sales/sales_routes.hpp"

#include "client/sales/pos/pos_page.hpp"

namespace qm::sales {

void registerSalesScreens(Engine& engine) {
  registerPosPage(engine);
}

}  // namespace qm::sales
