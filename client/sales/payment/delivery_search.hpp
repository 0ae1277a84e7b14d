#pragma once
// The delivery address search of the payment dialog: the typed text becomes the geocoder's
// queries (addressSearchQueries), asked in order until one gives places, and the answer becomes
// places to choose from. The geocoder is a public service outside our control: its address is a
// setting and every failure is one readable message, never an exception.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/shared/money.hpp"

namespace qm::sales {

struct Place {
  std::string label;    // the geocoder's full name, as the list shows it
  std::string address;  // what the delivery address becomes (placeAddress)
  Decimal latitude;     // 6 decimals
  Decimal longitude;
};

inline constexpr std::size_t kMaxPlaces = 8;
inline constexpr long kGeocoderTimeoutMs = 5000;
inline constexpr std::string_view kGeocoderFailed =
    "No se pudo consultar el buscador de direcciones. Verifique su conexión o escriba la dirección a mano.";

// A geocoder answer (a JSON list of places with `lat`, `lon`, `display_name` and `address`) as
// places, at most kMaxPlaces; entries without readable coordinates in range are left out.
std::vector<Place> readPlaces(const nlohmann::json& answer, std::string_view typed);

// Asks the geocoder at `url` with each query for `typed` until one gives places; an empty list
// when none does, or when the text is shorter than 2 characters (nothing is asked then). No
// answer, a status other than 200 or an answer that is not a list gives kGeocoderFailed.
std::expected<std::vector<Place>, std::string> searchPlaces(std::string_view url, std::string_view typed,
                                                            long timeoutMs = kGeocoderTimeoutMs);

}  // namespace qm::sales
