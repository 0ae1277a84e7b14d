#pragma once
namespace qm {
class Engine;
}
namespace qm::cash {
// Every screen of the cash register: "/caja" (current session, opening, closing, history, the
// arqueo PDF) and "/caja/movimientos" (miscellaneous income and expenses), with the bill and
// coin counter the header badge's opening dialog uses too. Call before the shell's routes.
void registerCashScreens(Engine& engine);
}  // namespace qm::cash
