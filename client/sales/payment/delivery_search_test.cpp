// The delivery address search against a geocoder of our own on loopback.
#include "client/sales/payment/delivery_search.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <mutex>
#include <thread>

namespace qm::sales {
namespace {

using nlohmann::json;

// Builds one answer entry. lat and lon go in as given, so a test can send text, numbers or
// unreadable values.
json place(json lat, json lon, const char* name, json address = json::object()) {
  return {{"lat", std::move(lat)}, {"lon", std::move(lon)}, {"display_name", name}, {"address", std::move(address)}};
}

TEST(DeliveryPlaces, ReadFromTheGeocodersAnswer) {
  struct Case {
    const char* name;
    json entry;
    std::string expected;  // "address | lat | lon", "" when left out
  };
  // Coordinates come back rounded to 6 decimals, so "-6.48751234" reads as -6.487512. 96.1 exceeds
  // the latitude limit of 90 and "oeste" cannot be parsed, so those two entries are left out.
  const Case cases[] = {
      {"text coordinates, road and number",
       place("-6.48751234", "-76.3601", "Jirón Lima 140, Tarapoto, Perú",
             {{"road", "Jirón Lima"}, {"house_number", "140"}}),
       "Jirón Lima 140 | -6.487512 | -76.360100"},
      {"numbers, the typed number", place(-6.5, -76.36, "Jirón Lima, Tarapoto", {{"road", "Jirón Lima"}}),
       "Jirón Lima 123 | -6.500000 | -76.360000"},
      {"no coordinates", {{"display_name", "Tarapoto"}}, ""},
      {"latitude out of range", place("96.1", "-76.3", "Ninguna parte"), ""},
      {"unreadable longitude", place("-6.4", "oeste", "Plaza"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The typed text supplies the number "123" for entries whose address has no house_number.
    auto places = readPlaces(json::array({c.entry}), "jr lima 123");
    std::string got;
    if (!places.empty())
      got = places[0].address + " | " + places[0].latitude.toString(6) + " | " + places[0].longitude.toString(6);
    EXPECT_EQ(got, c.expected);
  }
  // The label is the geocoder's full name; at most eight places.
  json many = json::array();
  // Twelve accepted entries are cut to kMaxPlaces. Their address object is empty, so the address
  // comes from the display name up to its comma.
  for (int i = 0; i < 12; ++i) many.push_back(place("-6.4", "-76.3", "Plaza de Armas, Tarapoto, Perú"));
  auto places = readPlaces(many, "plaza");
  ASSERT_EQ(places.size(), kMaxPlaces);
  EXPECT_EQ(places[0].label, "Plaza de Armas, Tarapoto, Perú");
  EXPECT_EQ(places[0].address, "Plaza de Armas");
  // An object rather than a list gives no places.
  EXPECT_TRUE(readPlaces(json::object(), "plaza").empty());
}

// A geocoder on 127.0.0.1 that answers what the test says and remembers what it was asked.
struct Geocoder : ::testing::Test {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Guards queries, limits and userAgent, which the handler writes on the server thread while the
  // test reads them on its own thread.
  std::mutex mutex;
  std::vector<std::string> queries;
  std::vector<std::string> limits;
  std::string userAgent;
  // Answers an empty list unless a test replaces it; the handler calls it outside the lock.
  std::function<void(const std::string& q, httplib::Response&)> answer =
      [](const std::string&, httplib::Response& res) { res.set_content("[]", "application/json"); };

  void SetUp() override {
    server.Get("/search", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        queries.push_back(req.get_param_value("q"));
        limits.push_back(req.get_param_value("limit"));
        userAgent = req.get_header_value("User-Agent");
      }
      answer(req.get_param_value("q"), res);
    });
    server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    // bind_to_any_port picks a free loopback port and returns it; the setup fails if none is
    // bound.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // Binding before listening makes the port known before the server thread starts, so url() can
    // be used as soon as SetUp returns.
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  void TearDown() override {
    // stop() makes listen_after_bind return, so the join below can finish.
    server.stop();
    if (thread.joinable()) thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/search"; }
};

TEST_F(Geocoder, AsksTheQueriesInOrderUntilOneGivesPlaces) {
  // Only the text without digits is known to the geocoder.
  answer = [](const std::string& q, httplib::Response& res) {
    json body = json::array();
    if (q == "Jirón Lima, Tarapoto, San Martin, Peru")
      body.push_back(place("-6.4875", "-76.3601", "Jirón Lima, Tarapoto, San Martín, Perú", {{"road", "Jirón Lima"}}));
    res.set_content(body.dump(), "application/json");
  };
  // The first query gets an empty list and the second gets a place, so the search stops there and
  // the region query is never sent.
  auto found = searchPlaces(url(), "Jr. Lima N° 123");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  // The place has only a road, so the number comes from the typed text.
  EXPECT_EQ((*found)[0].address, "Jirón Lima 123");
  EXPECT_EQ((*found)[0].latitude.toString(6), "-6.487500");
  EXPECT_EQ(queries, (std::vector<std::string>{"Jirón Lima 123, Tarapoto, San Martin, Peru",
                                               "Jirón Lima, Tarapoto, San Martin, Peru"}));
  // limit is kMaxPlaces, and the User-Agent carries the product name followed by a slash.
  EXPECT_EQ(limits[0], "8");
  EXPECT_NE(userAgent.find("Quillmar/"), std::string::npos) << userAgent;

  // Nothing anywhere: every query is asked and the list is empty.
  queries.clear();
  answer = [](const std::string&, httplib::Response& res) { res.set_content("[]", "application/json"); };
  auto none = searchPlaces(url(), "Jr. Lima N° 123");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The three queries are the text with digits, without digits, then in the region.
  EXPECT_EQ(queries.size(), 3u);

  // Too short to search: the geocoder is not asked.
  queries.clear();
  auto shortText = searchPlaces(url(), "J");
  ASSERT_TRUE(shortText);
  EXPECT_TRUE(shortText->empty());
  EXPECT_TRUE(queries.empty());
}

TEST_F(Geocoder, FailuresAreOneMessage) {
  struct Case {
    const char* name;
    std::function<void(const std::string&, httplib::Response&)> answer;
  };
  // Each answer fails differently: a 503 status, a JSON object instead of a list, and a body that
  // is not JSON. All three give the same message.
  const Case cases[] = {
      {"server error",
       [](const std::string&, httplib::Response& res) {
         res.status = 503;
         res.set_content("ocupado", "text/plain");
       }},
      {"not a list",
       [](const std::string&, httplib::Response& res) { res.set_content("{\"error\":1}", "application/json"); }},
      {"not JSON", [](const std::string&, httplib::Response& res) { res.set_content("<html>", "text/html"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer = c.answer;
    auto got = searchPlaces(url(), "Avenida Grau");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kGeocoderFailed);
  }
  // Nobody listening (the machine without internet), and no address configured.
  auto unreachable = searchPlaces("http://127.0.0.1:9/search", "Avenida Grau", 1000);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), kGeocoderFailed);
  // With no URL, the search fails before any query is built.
  EXPECT_FALSE(searchPlaces("", "Avenida Grau"));
}

}  // namespace
}  // namespace qm::sales
