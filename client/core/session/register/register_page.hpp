#pragma once
#include <string_view>

namespace qm {
class Engine;
}
namespace qm::session {
// "/register": the account (step 1), then the business (step 2).
void registerRegisterPage(Engine& engine);
// One line of 8 to 72 characters (not bytes), at least one letter and one digit.
bool isAcceptablePassword(std::string_view password);
}  // namespace qm::session
