#pragma once
// What the cash screens share when they answer: guarded endpoints, parameters, money and page
// events. The answer helpers are the engine's (client/core/answers.hpp).
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/core/answers.hpp"
#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"
#include "client/core/shell/screen_endpoint.hpp"
#include "client/shared/money.hpp"

namespace qm::cash {

// The guarded endpoints, session and parameters every screen shares.
using shell::endpoint;
using shell::intParam;
using shell::optional;
using shell::param;
using shell::ScreenHandler;
using shell::sessionOf;

// Page events. The header's badge asks again on kCashChanged; the open session view reloads on
// kSessionChanged; the miscellaneous list on kMiscChanged.
inline constexpr const char* kCashChanged = "qm:cash-changed";
inline constexpr const char* kSessionChanged = "qm:cash-session-changed";
inline constexpr const char* kMiscChanged = "qm:cash-misc-changed";

// The cash screen writes the session's currency; the miscellaneous screen always "S/".
std::string money(Decimal amount, std::string_view currency = "S/");

}  // namespace qm::cash
