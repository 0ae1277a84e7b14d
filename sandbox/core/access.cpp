#include "sandbox/core/access.hpp"

#include <algorithm>

namespace qm::sandbox {

std::optional<Reply> requireRole(const Call& call, int minRole) {
  if (!call.session) return fail(401, kSessionExpired);
  if (call.session->role < minRole) return fail(403, kNoPermission);
  return std::nullopt;
}

std::optional<Reply> requirePermission(const Call& call, int permissionOrModule) {
  if (!call.session) return fail(401, kSessionExpired);
  if (!call.session->may(permissionOrModule)) return fail(403, kNoPermission);
  return std::nullopt;
}

std::optional<Reply> checkAccess(const Access& access, const Call& call) {
  if (!access.session) return std::nullopt;
  if (auto refused = requireRole(call, access.minRole)) return refused;
  if (access.anyOf.empty()) return std::nullopt;
  const auto& session = *call.session;
  if (std::any_of(access.anyOf.begin(), access.anyOf.end(), [&](int key) { return session.may(key); }))
    return std::nullopt;
  return fail(403, kNoPermission);
}

}  // namespace qm::sandbox
