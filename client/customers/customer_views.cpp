#include "client/customers/customer_views.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "client/core/shell/access.hpp"

namespace qm::customers {

using nlohmann::json;

std::string money(Decimal amount) {
  return formatMoney(amount, "S/");
}

json badge(const StatusLabel& status) {
  return {{"label", status.label}, {"tone", status.tone}};
}

json fieldErrors(const FieldErrors& errors) {
  json out = json::object();
  for (const auto& [field, message] : errors) out[field] = message;
  return out;
}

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

void raise(http::Response& res, std::initializer_list<std::string_view> events) {
  json trigger = json::object();
  if (auto existing = res.header("HX-Trigger")) {
    trigger = json::parse(*existing, nullptr, false);
    if (!trigger.is_object()) trigger = json::object();
  }
  for (auto e : events) trigger[std::string(e)] = true;
  res.setHeader("HX-Trigger", trigger.dump(-1, ' ', true));
}

http::Response closeDialog(std::initializer_list<std::string_view> events) {
  auto res = nothing();
  raise(res, {"qm:close-dialog"});
  raise(res, events);
  return res;
}

http::Response nothing() {
  auto res = http::Response::html("");
  res.setHeader("HX-Reswap", "none");
  return res;
}

void retarget(http::Response& res, std::string_view target, std::string_view swap) {
  res.setHeader("HX-Retarget", std::string(target));
  res.setHeader("HX-Reswap", std::string(swap));
}

std::string todayInLima() {
  using namespace std::chrono;
  year_month_day day{floor<days>(system_clock::now() - hours(5))};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

}  // namespace qm::customers
