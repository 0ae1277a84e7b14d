#include "client/core/notices.hpp"

namespace qm {

nlohmann::json toJson(const Notice& n) {
  static constexpr const char* kKinds[] = {"success", "error", "plain", "progress"};
  nlohmann::json j{{"kind", kKinds[static_cast<int>(n.kind)]}, {"message", n.message}, {"duration", n.durationMs}};
  if (!n.id.empty()) j["id"] = n.id;
  return j;
}

nlohmann::json toJson(const Confirm& c) {
  return {{"message", c.message},
          {"title", c.title},
          {"confirmLabel", c.confirmLabel},
          {"cancelLabel", c.cancelLabel},
          {"danger", c.danger}};
}

}  // namespace qm
