#pragma once
// How a screen's htmx endpoints answer besides a fragment: quiet service calls whose failure the
// screen tells itself, answers that swap nothing or swap elsewhere, and dialogs that close.
// Page events go with the answer through http::Response::trigger.
#include <initializer_list>
#include <string>
#include <string_view>

#include "client/core/engine.hpp"

namespace qm {

// Closes the open dialog (app.js).
inline constexpr const char* kCloseDialog = "qm:close-dialog";

// Options for calls whose failure the screen tells itself.
service::RequestOptions quiet();
// The service's `message` first, then the screen's fixed text.
std::string failureText(const service::ServiceError& error, std::string_view fallback);
// That text as the answer's error notice; a cancelled call tells nothing.
void noticeFailure(Ctx& ctx, const service::ServiceError& error, std::string_view fallback);

// An answer that swaps nothing (a refusal told by a notice, or only page events).
http::Response nothing();
// Swaps nothing, closes the open dialog and raises `events`, all at `when`.
http::Response closeDialog(std::initializer_list<std::string_view> events = {},
                           http::EventTime when = http::EventTime::OnArrival);
// The answer swapped into `target` (with `swap`) instead of the element the request named.
void retarget(http::Response& res, std::string_view target, std::string_view swap);

}  // namespace qm
