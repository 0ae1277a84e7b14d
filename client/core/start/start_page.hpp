#pragma once
namespace qm {
class Engine;
// The start page ("/"): what the client page shows until the shell routes by session.
void registerStartPage(Engine& engine);
}  // namespace qm
