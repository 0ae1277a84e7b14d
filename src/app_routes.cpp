/*
 * Wires every client screen into the engine: session routes first, then each feature's screens.
 * The shell goes last, so its start page and fallback page serve only addresses nothing earlier
 * claimed.
 */
#include "src/app_routes.hpp"

#include "client/cash/cash_routes.hpp"
#include "client/catalog/catalog_routes.hpp"
#include "client/company/company_routes.hpp"
#include "client/core/engine.hpp"
#include "client/core/gallery/gallery_page.hpp"
#include "client/core/session/session_routes.hpp"
#include "client/core/shell/shell.hpp"
#include "client/customers/customers_routes.hpp"
#include "client/printing/printer_settings/printer_settings_page.hpp"
#include "client/sales/sales_routes.hpp"
#include "client/sync/sync_routes.hpp"

namespace qm {

void registerRoutes(Engine& engine) {
  session::registerSessionRoutes(engine);
  registerScreens(engine);
  // Last: the start page and a page for every address no screen serves yet.
  shell::registerShellRoutes(engine);
}

void registerScreens(Engine& engine) {
  customers::registerCustomerScreens(engine);
  company::registerCompanyScreens(engine);
  catalog::registerCatalogScreens(engine);
  cash::registerCashScreens(engine);
  sales::registerSalesScreens(engine);
  printing::registerPrinterSettingsPage(engine);
  sync::registerSyncRoutes(engine);
  // The gallery page is added only when the engine's devPages option is on.
  if (engine.options().devPages) registerGalleryPage(engine);
}

}  // namespace qm
