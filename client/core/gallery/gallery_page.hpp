#pragma once
namespace qm {
class Engine;
// "/_dev/componentes": every shared piece on one page (notices, confirmation, pager,
// money), for browser tests and for whoever builds a new screen. Development only.
void registerGalleryPage(Engine& engine);
}  // namespace qm
