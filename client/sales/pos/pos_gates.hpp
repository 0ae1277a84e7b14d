#pragma once
// What may stand between the cashier and "/ventas": a branch without series, a company
// without its signing certificate, and a closed cash session (opened right there).
#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"
#include "client/sales/pos/pos_state.hpp"

namespace qm::sales {

// The blocking panel's model, or null when the sale may go on (always for a quote). Asks the
// service for the certificate and the cash session; a failed check does not block.
nlohmann::json gateModel(Ctx& ctx, const session::SessionContext& s, const PosState& st);

// "Abrir Caja" (POST /ventas/caja/abrir) and "Actualizar Estado" (POST /ventas/caja/estado).
void registerPosGates(Engine& engine);

}  // namespace qm::sales
