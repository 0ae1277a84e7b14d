/*
 * Checks abbreviation and number-sign expansion, the queries built from a search, and which fields
 * placeAddress prefers.
 */
#include "client/sales/payment/delivery_address.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm::sales {
namespace {

using nlohmann::json;

TEST(DeliverySearch, ExpandedQueriesAndChosenPlace) {
  struct Case {
    const char* typed;
    const char* expanded;
  };
  const Case cases[] = {
      {"Jr. Lima N° 123", "Jirón Lima 123"},
      {"av grau nº 45", "Avenida grau 45"},
      {"PSJE. Los Olivos", "Pasaje Los Olivos"},
      {"car. Marginal km 5", "Carretera Marginal km 5"},
      {"Urb.Las Palmas", "Urbanización Las Palmas"},
      {"Carretera Jravena avenida", "Carretera Jravena avenida"},  // only whole words
      {"Mz A lote 3 N#4", "Mz A lote 3 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(expandAddressSearch(c.typed), c.expanded) << c.typed;

  // Dropping the digits leaves "Jirón Lima", which becomes the middle query.
  EXPECT_EQ(addressSearchQueries("Jr. Lima 123"),
            (std::vector<std::string>{"Jirón Lima 123, Tarapoto, San Martin, Peru",
                                      "Jirón Lima, Tarapoto, San Martin, Peru", "Jirón Lima 123, San Martin, Peru"}));
  // Without its digits nothing remains, so the middle query is skipped.
  EXPECT_EQ(addressSearchQueries("12 5"),
            (std::vector<std::string>{"12 5, Tarapoto, San Martin, Peru", "12 5, San Martin, Peru"}));
  // Under 2 characters, no query is built.
  EXPECT_TRUE(addressSearchQueries("J").empty());

  struct Place {
    json place;
    const char* typed;
    const char* expected;
  };
  // A house number beats the typed one. Without it, the first typed number is used. With no
  // address at all, the display name up to its comma becomes the road.
  const Place places[] = {
      {{{"address", {{"road", "Jirón Lima"}, {"house_number", "140"}}}}, "jr lima 123", "Jirón Lima 140"},
      {{{"address", {{"road", "Jirón Lima"}}}}, "jr lima 123 int 4", "Jirón Lima 123"},
      {{{"address", {{"pedestrian", "Pasaje Sol"}}}}, "sol", "Pasaje Sol"},
      {{{"address", {{"suburb", "Morales"}}}}, "", "Morales"},
      {{{"display_name", "Plaza de Armas, Tarapoto, Perú"}}, "plaza 2", "Plaza de Armas 2"},
  };
  for (const auto& p : places) EXPECT_EQ(placeAddress(p.place, p.typed), p.expected) << p.place.dump();
}

}  // namespace
}  // namespace qm::sales
