#pragma once
#include "client/core/engine.hpp"

namespace qm::printing {

// "/configuracion/impresora": how this computer prints the branch's tickets, the printer search,
// the agent check and the test ticket.
void registerPrinterSettingsPage(Engine& engine);

}  // namespace qm::printing
