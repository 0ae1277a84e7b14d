/*
 * Registers the cash screens with the engine, the register page before the movements page.
 */
#include "client/cash/cash_routes.hpp"

#include "client/cash/movements/movements_page.hpp"
#include "client/cash/register/register_page.hpp"

namespace qm::cash {

void registerCashScreens(Engine& engine) {
  registerRegisterPage(engine);
  registerMovementsPage(engine);
}

}  // namespace qm::cash
