#include "client/core/log.hpp"

#include <atomic>

namespace qm::log {
namespace {
std::atomic<bool> gQuiet{false};
}
void setQuiet(bool q) {
  gQuiet = q;
}
bool quiet() {
  return gQuiet;
}
}  // namespace qm::log
