#include "src/app_routes.hpp"

#include "client/core/engine.hpp"
#include "client/core/gallery/gallery_page.hpp"
#include "client/core/session/session_routes.hpp"
#include "client/core/start/start_page.hpp"

namespace qm {

void registerRoutes(Engine& engine) {
  registerStartPage(engine);
  session::registerSessionRoutes(engine);
  if (engine.options().devPages) registerGalleryPage(engine);
}

}  // namespace qm
