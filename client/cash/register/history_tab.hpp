#pragma once
#include <nlohmann/json.hpp>

#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"

namespace qm::cash {
// The "Historial de Cajas" tab's view model from the request's filters (period buttons, dates,
// status, applied search, page).
nlohmann::json historyModel(Ctx& ctx, const session::SessionContext& s);
// The tab's endpoints: the list, a session's detail dialog and its filtered movements.
void registerHistoryTab(Engine& engine);
}  // namespace qm::cash
