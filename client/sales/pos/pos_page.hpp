#pragma once
// "Nueva Venta" (/ventas) in its point-of-sale layout: product cards beside the cart, the
// document type with its series and number, the customer, the global discount and the totals.
#include "client/core/engine.hpp"

namespace qm::sales {

// The screen, its cart endpoints under "/ventas/..." and its customer picker ("ventas").
void registerPosPage(Engine& engine);

}  // namespace qm::sales
