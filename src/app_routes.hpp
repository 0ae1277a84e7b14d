#pragma once
namespace qm {
class Engine;
// Every subsystem's routes, wired in one place: the session's, the screens', then the shell's.
void registerRoutes(Engine& engine);
// The subsystems' screens alone (what registerRoutes puts between the session and the shell).
void registerScreens(Engine& engine);
}  // namespace qm
