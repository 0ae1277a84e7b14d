#pragma once
// An issued sale's ticket: fetched once from the service, shown, downloaded and printed.
#include <expected>
#include <memory>
#include <string>

#include "client/core/engine.hpp"

namespace qm::sales {

// The ticket's PDF bytes for a document id (kept for this window, so preview, download and
// print ask the service once).
std::expected<std::shared_ptr<const std::string>, std::string> saleTicket(Ctx& ctx, const std::string& id);

// GET /ventas/ticket?id=[&descargar=1] and POST /ventas/imprimir (the branch's print route).
void registerSalePrinting(Engine& engine);

}  // namespace qm::sales
