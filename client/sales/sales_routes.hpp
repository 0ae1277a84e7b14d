#pragma once
// The sales screens' routes.
#include "client/core/engine.hpp"

namespace qm::sales {

// "Nueva Venta" and its endpoints. Call it before the shell's routes.
void registerSalesScreens(Engine& engine);

}  // namespace qm::sales
