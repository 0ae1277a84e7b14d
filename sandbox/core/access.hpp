#pragma once
// Who may call an operation: a signed-in session, a role level (1-7; 7 passes everything, 5 and
// above are administrators) and module keys or permission ids granted to the role.
#include <initializer_list>
#include <optional>
#include <vector>

#include "sandbox/core/call.hpp"
#include "sandbox/core/reply.hpp"

namespace qm::sandbox {

struct Access {
  bool session = true;     // needs "Authorization: Bearer" of a live session
  int minRole = 0;         // role level needed
  std::vector<int> anyOf;  // module keys or permission ids; holding one suffices

  // No session needed (a token sent anyway is still read, and its "X-Location" checked).
  static Access open() {
    Access a;
    a.session = false;
    return a;
  }
  static Access signedIn() { return Access(); }
  static Access role(int level) {
    Access a;
    a.minRole = level;
    return a;
  }
  static Access permission(std::initializer_list<int> keys) {
    Access a;
    a.anyOf = keys;
    return a;
  }
};

// For checks inside a handler: nothing when allowed, else the answer to give (401 without a
// session, 403 "No tienes permiso para esta acción").
std::optional<Reply> requireRole(const Call& call, int minRole);
std::optional<Reply> requirePermission(const Call& call, int permissionOrModule);
// The dispatcher's check of an operation's Access, once the session is resolved.
std::optional<Reply> checkAccess(const Access& access, const Call& call);

}  // namespace qm::sandbox
