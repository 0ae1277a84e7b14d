#pragma once
namespace qm {
class Engine;
}
namespace qm::session {
// "/select-workspace": the company and branch to work in.
void registerWorkspacePage(Engine& engine);
}  // namespace qm::session
