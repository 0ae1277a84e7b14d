/*
 * Builds the answers of htmx endpoints that are not a plain fragment: quiet service options,
 * failure notices, and responses that swap nothing, swap elsewhere, or close the dialog while
 * raising page events.
 */
#include "client/core/answers.hpp"

namespace qm {

service::RequestOptions quiet() {
  service::RequestOptions o;
  o.skipErrorToast = true;
  return o;
}

std::string failureText(const service::ServiceError& error, std::string_view fallback) {
  return service::messageOr(error.json, std::string(fallback));
}

void noticeFailure(Ctx& ctx, const service::ServiceError& error, std::string_view fallback) {
  if (error.cancelled) return;
  ctx.notice(Notice::error(failureText(error, fallback), "api-error"));
}

http::Response nothing() {
  auto res = http::Response::html("");
  res.setHeader("HX-Reswap", "none");
  return res;
}

http::Response closeDialog(std::initializer_list<std::string_view> events, http::EventTime when) {
  auto res = nothing();
  // The close event is raised first, then each of `events` in the order given, all at the same
  // `when`.
  res.trigger(kCloseDialog, true, when);
  for (auto event : events) res.trigger(event, true, when);
  return res;
}

void retarget(http::Response& res, std::string_view target, std::string_view swap) {
  res.setHeader("HX-Retarget", std::string(target));
  res.setHeader("HX-Reswap", std::string(swap));
}

}  // namespace qm
