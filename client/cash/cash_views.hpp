#pragma once
// What the cash screens share when they answer: guarded endpoints, parameters, money, failure
// notices, page events, and the branch's clock.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/cash/cash_math.hpp"
#include "client/core/engine.hpp"
#include "client/core/session/session.hpp"
#include "client/core/shell/screen_endpoint.hpp"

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
inline constexpr const char* kCloseDialog = "qm:close-dialog";

// The cash screen writes the session's currency; the miscellaneous screen always "S/".
std::string money(Decimal amount, std::string_view currency = "S/");

service::RequestOptions quiet();
// The service's `message` first, then the screen's fixed text.
std::string failureText(const service::ServiceError& error, std::string_view fallback);
void noticeFailure(Ctx& ctx, const service::ServiceError& error, std::string_view fallback);

// Page events merged into the answer's `header` (HX-Trigger, HX-Trigger-After-Settle...).
void raise(http::Response& res, std::initializer_list<std::string_view> events,
           const std::string& header = "HX-Trigger");
// An answer that swaps nothing.
http::Response nothing();
// Closes the open dialog (after the swap) and raises `events`.
http::Response closeDialog(std::initializer_list<std::string_view> events = {});
void retarget(http::Response& res, std::string_view target, std::string_view swap = "innerHTML");

// The branch's clock (Lima, UTC−5 all year).
Day todayHere();
Stamp nowHere();

}  // namespace qm::cash
