#pragma once
#include "sandbox/core/registry.hpp"

namespace qm::sandbox {

// The realtime channel at "/ws" (realtime_hub.hpp), signed in with the store's sessions, and
// POST /whatsapp/push/subscribe (a browser's push subscription). Test hook (with faults on):
// POST /_realtime publishes `message` (a JSON object) to the connections of branch `loc` or of
// employee `employee_id`, in company `company_id` (default 1).
void registerRealtimeOperations(Registry& registry);

}  // namespace qm::sandbox
