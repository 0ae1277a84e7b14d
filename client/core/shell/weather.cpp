// The footer's weather: the branch's city and region, looked up at a public weather
// service. Whatever fails, the footer says "—°" and "Clima no disponible", quickly.
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

#include "client/core/service/transport.hpp"
#include "client/core/session/session.hpp"
#include "client/core/shell/shell.hpp"
#include "client/shared/json_fields.hpp"

namespace qm::shell {

using nlohmann::json;

namespace {

constexpr long kTimeoutMs = 4000;

std::string weatherLabel(int code) {
  if (code == 0) return "Despejado";
  if (code >= 1 && code <= 3) return "Nublado";
  if (code == 45 || code == 48) return "Neblina";
  for (int c : {71, 73, 75, 77, 85, 86})
    if (code == c) return "Nieve";
  for (int c : {95, 96, 99})
    if (code == c) return "Tormenta";
  for (int c : {51, 53, 55, 56, 57, 61, 63, 65, 66, 67, 80, 81, 82})
    if (code == c) return "Lluvia";
  return "Clima actual";
}

std::optional<json> getJson(const std::string& url) {
  service::WireRequest wire;
  wire.url = url;
  wire.timeoutMs = kTimeoutMs;
  auto answer = service::perform(wire);
  if (!answer || answer->status != 200) return std::nullopt;
  auto body = json::parse(answer->body, nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  return body;
}

std::optional<json> lookUp(const EngineOptions& o, const std::string& place) {
  if (o.weatherGeocodingUrl.empty() || o.weatherForecastUrl.empty() || place.empty()) return std::nullopt;
  auto geo = getJson(o.weatherGeocodingUrl + "?count=1&language=es&name=" + http::urlEncode(place));
  if (!geo || !geo->contains("results") || !(*geo)["results"].is_array() || (*geo)["results"].empty())
    return std::nullopt;
  const auto& where = (*geo)["results"][0];
  if (!where.contains("latitude") || !where.contains("longitude")) return std::nullopt;
  auto now = getJson(o.weatherForecastUrl + "?latitude=" + where["latitude"].dump() + "&longitude=" +
                     where["longitude"].dump() + "&current=temperature_2m,weather_code,is_day&timezone=auto");
  if (!now || !now->contains("current") || !(*now)["current"].is_object()) return std::nullopt;
  const auto& c = (*now)["current"];
  if (!c.contains("temperature_2m") || !c["temperature_2m"].is_number()) return std::nullopt;
  int code = c.value("weather_code", -1);
  bool day = c.value("is_day", 1) == 1;
  return json{{"temperature", std::to_string(static_cast<long>(std::lround(c["temperature_2m"].get<double>()))) + "°"},
              {"label", weatherLabel(code)},
              {"night", !day && code == 0}};
}

}  // namespace

void registerWeather(Engine& engine) {
  // Remembered per place for 30 minutes: the page asks on load and every 30 minutes.
  struct Cached {
    std::chrono::steady_clock::time_point at;
    json value;
  };
  auto cache = std::make_shared<std::pair<std::mutex, std::map<std::string, Cached>>>();
  engine.router().get("/shell/clima", [cache](Ctx& ctx) {
    auto s = session::readSession(ctx.settings, ctx.isDesktop(), true);
    const json location = s.user.is_object() ? s.user.value("location", json()) : json();
    std::string city = textOf(location, "city");
    std::string region = textOf(location, "region");
    std::string place = city.empty() ? region : (region.empty() ? city : city + ", " + region);
    json model{{"place", place}};
    std::optional<json> weather;
    {
      std::lock_guard lock(cache->first);
      auto it = cache->second.find(place);
      if (it != cache->second.end() && std::chrono::steady_clock::now() - it->second.at < std::chrono::minutes(30))
        weather = it->second.value;
    }
    if (!weather) {
      weather = lookUp(ctx.engine.options(), place);
      if (weather) {
        std::lock_guard lock(cache->first);
        cache->second[place] = {std::chrono::steady_clock::now(), *weather};
      }
    }
    if (weather) model["weather"] = *weather;
    return ctx.fragment("core/shell/weather", model);
  });
}

}  // namespace qm::shell
