/*
 * Registers the sale screens with the engine: the POS page and its gates, product info, the
 * customer box, the payment dialog and sale printing.
 */
#include "client/sales/sales_routes.hpp"

#include "client/sales/payment/payment_page.hpp"
#include "client/sales/payment/sale_print.hpp"
#include "client/sales/pos/customer_box.hpp"
#include "client/sales/pos/pos_gates.hpp"
#include "client/sales/pos/pos_page.hpp"
#include "client/sales/pos/product_info.hpp"

namespace qm::sales {

void registerSalesScreens(Engine& engine) {
  registerPosPage(engine);
  registerPosGates(engine);
  registerProductInfo(engine);
  registerCustomerBox(engine);
  registerPaymentDialog(engine);
  registerSalePrinting(engine);
}

}  // namespace qm::sales
