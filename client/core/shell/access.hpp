#pragma once
// The access model: role levels, module keys, per-screen permission ids, the route
// table with its guards, the start page rule and the menu. Pure: no I/O.
#include <string>
#include <string_view>
#include <vector>

#include "client/core/session/session.hpp"

namespace qm::shell {

struct Route {
  std::string pattern;  // "/clientes/:id"
  int module = 0;       // the module key the guard checks (0: none)
  int minRole = 0;      // the minimum role the guard checks (0: none)
  bool layout = true;   // shown inside the shell's layout
};

// Every screen's address, in the order of the route table.
const std::vector<Route>& routes();
// The table's route of an address, matched as the router matches it (so "/empresa/" and
// "//empresa" are "/empresa"): a screen's guard can never see another address than its router.
const Route* findRoute(std::string_view path);
// The permission id of a screen's route (0 when it has none).
int permissionIdFor(std::string_view route);

enum class Guard { Show, ToStart };
Guard guard(const session::SessionContext& session, const Route& route);

// "/": "dashboard" for role 5 and above, else the first granted module's screen, else "".
std::string startPageFor(const session::SessionContext& session);

// The header title of a path ("Quillmar" for any other).
std::string pageTitle(std::string_view path);

struct MenuEntry {
  std::string label;
  std::string route;
  bool active = false;
  std::string tourId;
};
struct MenuGroup {
  std::string label;
  bool open = false;
  std::vector<MenuEntry> entries;
};

inline constexpr const char* kDefaultOpenGroup = "Ventas y Operaciones";

// The groups and entries this user sees on `path`, one group open: the active entry's,
// else `storedOpen`, else "Ventas y Operaciones".
std::vector<MenuGroup> visibleMenu(const session::SessionContext& session, std::string_view path,
                                   std::string_view storedOpen);

}  // namespace qm::shell
