#pragma once
// An issued sale's ticket: fetched once from the service, shown, downloaded and printed.
#include <expected>
#include <memory>
#include <string>

#include "client/core/engine.hpp"
#include "client/printing/sale_ticket.hpp"

namespace qm::sales {

// The ticket's PDF bytes for a document id (kept for this window, so preview, download and
// print ask the service once).
std::expected<std::shared_ptr<const std::string>, std::string> saleTicket(Ctx& ctx, const std::string& id);

// A sale kept offline has no document at the service yet: its ticket, drawn here, is kept as an
// issued sale's is, so preview, download and print work the same. Answers the id those take
// ("local-" + the number), or empty when the ticket could not be drawn.
std::string keepProvisionalTicket(Ctx& ctx, const printing::ThermalTicket& ticket);

// The ticket routes' answer when there is no ticket: the preview says so; "Descargar"
// (descargar=1) is told in a notice.
http::Response missingTicket(Ctx& ctx);

// GET /ventas/ticket?id=[&descargar=1] and POST /ventas/imprimir (the branch's print route).
void registerSalePrinting(Engine& engine);

}  // namespace qm::sales
