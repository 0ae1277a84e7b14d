#pragma once
// "Cobrar venta": the payment dialog of "/ventas" (payment lines, cash or credit with its
// instalments, notes), the issue of the document through the service and the success dialog
// with the ticket (preview, download, print).
#include "client/core/engine.hpp"

namespace qm::sales {

// Its endpoints under "/ventas/cobro" and the ticket at "/ventas/ticket?id=".
void registerPaymentDialog(Engine& engine);

}  // namespace qm::sales
