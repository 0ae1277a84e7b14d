#include "sandbox/core/body.hpp"

#include <gtest/gtest.h>

namespace qm::sandbox {

TEST(Body, UrlEncodedFieldsDecodeAndRepeatsBecomeLists) {
  auto fields =
      parseUrlEncoded("name=Jos%C3%A9+Luis&items=%5B%7B%22id%22%3A1%7D%5D&tag=a&tag=b&tag=c&empty=&flag&=x&bad=%zz%4");
  EXPECT_EQ(fields["name"], "José Luis");
  EXPECT_EQ(fields["items"], "[{\"id\":1}]");  // JSON inside a field stays text
  EXPECT_EQ(fields["tag"], nlohmann::json({"a", "b", "c"}));
  EXPECT_EQ(fields["empty"], "");
  EXPECT_EQ(fields["flag"], "");
  EXPECT_EQ(fields["bad"], "%zz%4");  // broken escapes pass through
  EXPECT_FALSE(fields.contains(""));
}

TEST(Body, EncodingsByMediaType) {
  auto json = parseBody("Application/JSON; charset=utf-8", R"({"a":[1,2]})", {});
  ASSERT_TRUE(json);
  EXPECT_EQ(json->fields["a"], nlohmann::json({1, 2}));

  EXPECT_FALSE(parseBody("application/json", "{oops", {}));
  EXPECT_TRUE(parseBody("application/json", "  ", {}));  // an empty JSON body is an empty object

  auto multipart = parseBody("multipart/form-data; boundary=x", "",
                             {{"pid", "", "", "7"}, {"image", "foto.png", "image/png", "PNG"}});
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->fields, nlohmann::json({{"pid", "7"}}));
  ASSERT_EQ(multipart->files.size(), 1u);
  EXPECT_EQ(multipart->files[0].filename, "foto.png");

  auto other = parseBody("text/xml", "<a/>", {});
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->fields.empty());
}

TEST(Body, QueryFillsOnlyWhatTheBodyLacks) {
  auto body = nlohmann::json{{"loc", "2"}};
  mergeQuery(body, {{"loc", "1"}, {"limit", "5"}});
  EXPECT_EQ(body, nlohmann::json({{"loc", "2"}, {"limit", "5"}}));
  auto list = nlohmann::json::array({1});
  mergeQuery(list, {{"limit", "5"}});
  EXPECT_EQ(list, nlohmann::json::array({1}));
}

}  // namespace qm::sandbox
