#pragma once
// The sandbox service: our own local stand-in of the Remote service, with real state in
// SQLite, so every screen runs end to end on a fresh machine. Same wire format as the
// real service: envelope `code`/`message`/`data`, form/JSON/multipart bodies, the
// "X-API-KEY" header, bearer-token sessions and the "X-Location" branch.
#include "sandbox/core/sandbox_api.hpp"

namespace qm::sandbox {

// The demo accounts of the seed (username, role), for the README and the run command.
struct DemoAccount {
  const char* username;
  int role;
  const char* description;
};
inline constexpr DemoAccount kDemoAccounts[] = {
    {"dueno", 7, "dueño (todos los permisos)"},
    {"admin", 5, "administrador"},
    {"cajero", 3, "cajero (ventas y caja)"},
};

}  // namespace qm::sandbox
