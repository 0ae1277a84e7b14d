#pragma once
// The desktop header's synchronisation pieces: the connection and pending-sales chips (polled,
// they also bring the worker's notices and tell the sale screen when the connection changed),
// "SINCRONIZAR", the offline series settings behind "CAJA" and the list of queued sales.
#include "client/core/engine.hpp"

namespace qm::sync {

void registerSyncRoutes(Engine& engine);

}  // namespace qm::sync
