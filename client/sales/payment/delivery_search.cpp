/*
 * Runs the address search against the geocoder over HTTP. searchPlaces sends each query from
 * addressSearchQueries through ask, one at a time, and stops at the first answer that readPlaces
 * turns into places. A failed request, or an answer that is not a list, ends the whole search with
 * kGeocoderFailed.
 */
#include "client/sales/payment/delivery_search.hpp"

#include <fmt/format.h>

#include <optional>

#include "client/core/engine.hpp"
#include "client/core/service/transport.hpp"
#include "client/sales/payment/delivery_address.hpp"

namespace qm::sales {

using nlohmann::json;

namespace {

// The geocoder sends coordinates as text ("-6.4864"); a number is taken too.
std::optional<Decimal> coordinate(const json& place, std::string_view key, int limit) {
  // A missing key, a value that is neither text nor number, unreadable text, or a magnitude above
  // the limit (90 for latitude, 180 for longitude) gives nullopt; an accepted value is rounded by
  // r6.
  auto it = place.find(key);
  if (it == place.end()) return std::nullopt;
  std::optional<Decimal> value;
  if (it->is_string()) value = Decimal::parse(it->get<std::string>());
  if (it->is_number()) value = Decimal::fromDouble(it->get<double>());
  if (!value || value->abs() > Decimal::fromUnits(limit)) return std::nullopt;
  return r6(*value);
}

// One query; nullopt when the geocoder did not answer with a list.
std::optional<json> ask(std::string_view url, const std::string& query, long timeoutMs) {
  service::WireRequest wire;
  // The parameters are joined with '&' when the configured URL already carries a query string;
  // limit asks for at most kMaxPlaces.
  wire.url = fmt::format("{}{}format=jsonv2&addressdetails=1&accept-language=es&limit={}&q={}", url,
                         url.find('?') == std::string_view::npos ? '?' : '&', kMaxPlaces, http::urlEncode(query));
  // The public geocoder asks every program to name itself.
  wire.headers.emplace_back("User-Agent", fmt::format("{}/{}", kProductName, kProductVersion));
  wire.headers.emplace_back("Accept", "application/json");
  wire.timeoutMs = timeoutMs;
  auto answer = service::perform(wire);
  if (!answer || answer->status != 200) return std::nullopt;
  // Parsing without exceptions yields a discarded value on bad JSON, which is not an array and so
  // reads as a failure.
  auto body = json::parse(answer->body, nullptr, false);
  if (!body.is_array()) return std::nullopt;
  return body;
}

}  // namespace

std::vector<Place> readPlaces(const json& answer, std::string_view typed) {
  std::vector<Place> out;
  if (!answer.is_array()) return out;
  for (const auto& place : answer) {
    // The limit counts accepted places only, so skipped entries do not use it up.
    if (out.size() >= kMaxPlaces) break;
    if (!place.is_object()) continue;
    auto lat = coordinate(place, "lat", 90);
    auto lon = coordinate(place, "lon", 180);
    if (!lat || !lon) continue;
    auto name = place.find("display_name");
    std::string label = name != place.end() && name->is_string() ? name->get<std::string>() : std::string();
    auto address = placeAddress(place, typed);
    if (address.empty()) continue;
    out.push_back({label.empty() ? address : label, address, *lat, *lon});
  }
  return out;
}

std::expected<std::vector<Place>, std::string> searchPlaces(std::string_view url, std::string_view typed,
                                                            long timeoutMs) {
  if (url.empty()) return std::unexpected(std::string(kGeocoderFailed));
  for (const auto& query : addressSearchQueries(typed)) {
    auto answer = ask(url, query, timeoutMs);
    // A failed query ends the search, and later queries are not tried.
    if (!answer) return std::unexpected(std::string(kGeocoderFailed));
    auto places = readPlaces(*answer, typed);
    if (!places.empty()) return places;
  }
  // Also reached when the text gave no queries at all.
  return std::vector<Place>{};
}

}  // namespace qm::sales
