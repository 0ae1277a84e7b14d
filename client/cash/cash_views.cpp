#include "client/cash/cash_views.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "client/core/shell/access.hpp"

namespace qm::cash {

using nlohmann::json;

std::string money(Decimal amount, std::string_view currency) {
  return formatMoney(amount, currency.empty() ? "S/" : currency);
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

void raise(http::Response& res, std::initializer_list<std::string_view> events, const std::string& header) {
  json trigger = json::object();
  if (auto existing = res.header(header)) {
    trigger = json::parse(*existing, nullptr, false);
    if (!trigger.is_object()) trigger = json::object();
  }
  for (auto e : events) trigger[std::string(e)] = true;
  // ASCII only: header values are read back as Latin-1 by the browser.
  res.setHeader(header, trigger.dump(-1, ' ', true));
}

http::Response nothing() {
  auto res = http::Response::html("");
  res.setHeader("HX-Reswap", "none");
  return res;
}

http::Response closeDialog(std::initializer_list<std::string_view> events) {
  auto res = nothing();
  raise(res, {kCloseDialog}, "HX-Trigger-After-Settle");
  if (events.size() > 0) raise(res, events, "HX-Trigger-After-Settle");
  return res;
}

void retarget(http::Response& res, std::string_view target, std::string_view swap) {
  res.setHeader("HX-Retarget", std::string(target));
  res.setHeader("HX-Reswap", std::string(swap));
}

namespace {
std::chrono::system_clock::time_point limaNow() {
  return std::chrono::system_clock::now() - std::chrono::hours(5);
}
}  // namespace

Day todayHere() {
  using namespace std::chrono;
  year_month_day d{floor<days>(limaNow())};
  return {static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
          static_cast<int>(static_cast<unsigned>(d.day()))};
}

Stamp nowHere() {
  using namespace std::chrono;
  auto now = limaNow();
  auto day = floor<days>(now);
  year_month_day date{day};
  hh_mm_ss clock{floor<seconds>(now - day)};
  auto text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                          clock.minutes().count(), clock.seconds().count());
  return readStamp(text).value_or(Stamp{});
}

}  // namespace qm::cash
