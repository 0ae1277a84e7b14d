#pragma once
// The delivery address as the cashier types it and as the geocoder finds it, without I/O
// (delivery_search asks the geocoder).
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::sales {

// The typed text with Jr, Av, Psje, Car and Urb (whole words, with or without a point, any
// case) written out and N°, Nº, N# dropped; blanks collapsed.
std::string expandAddressSearch(std::string_view typed);
// The geocoder queries in order, for a search of 2 characters or more (none otherwise): the
// expanded text in Tarapoto, the same without digits (when 3 characters or more remain), then
// the text in the region.
std::vector<std::string> addressSearchQueries(std::string_view typed);
// A geocoder result as the address: road, else pedestrian way, else suburb, else the first part
// of its display name; then the house number, else the first number typed.
std::string placeAddress(const nlohmann::json& place, std::string_view typed);

}  // namespace qm::sales
