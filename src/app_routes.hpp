#pragma once
namespace qm {
class Engine;
// Every subsystem's routes, wired in one place.
void registerRoutes(Engine& engine);
}  // namespace qm
