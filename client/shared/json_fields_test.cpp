/*
 * Table-driven tests pin how the JSON field readers turn the service's mixed text-or-number
 * members into text, decimals, whole numbers and flags. Most tests walk a list of cases in a loop
 * and wrap each one in SCOPED_TRACE with the value's dump, so a failure names its input. The text
 * test reads every case twice, bare and as member "k" of a one-member object, so both overloads
 * must agree. The decimal test likewise checks decimalOrZero against decimalOf with zero as the
 * fallback.
 */
#include "client/shared/json_fields.hpp"

#include <gtest/gtest.h>

namespace qm {
namespace {

using nlohmann::json;

// The service sends the same field as text or as a number; both read the same.
TEST(JsonFields, TextOfAnyScalar) {
  struct Case {
    json value;
    const char* expected;
  };
  const Case cases[] = {
      {"Bodega Ñaña", "Bodega Ñaña"},
      {" 12 ", " 12 "},  // text is kept as it is
      {12, "12"},
      {-7, "-7"},
      {json(18446744073709551615ull), "18446744073709551615"},
      {12.5, "12.5"},
      {15.0, "15"},
      {0.1, "0.1"},
      {-2.25, "-2.25"},
      {true, "1"},
      {false, "0"},
      {nullptr, ""},
      {json::array({1, 2}), ""},
      {json::object({{"a", 1}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(textOf(c.value), c.expected);
    // The object overload must read exactly like the bare value, even when the member is present
    // but holds null, which must still read as "".
    EXPECT_EQ(textOf(json{{"k", c.value}}, "k"), c.expected);
  }
}

TEST(JsonFields, MissingMembersAndNonObjectsReadAsNothing) {
  json row{{"id", 4}};
  EXPECT_EQ(textOf(row, "name"), "");
  EXPECT_EQ(textOf(json::array({1}), "id"), "");
  // A default-constructed json is null, so this covers a member lookup on null rather than on an
  // object or array.
  EXPECT_EQ(textOf(json(), "id"), "");
  EXPECT_TRUE(memberOf(row, "name").is_null());
  EXPECT_TRUE(memberOf(json("text"), "id").is_null());
  EXPECT_EQ(memberOf(row, "id"), 4);
  EXPECT_EQ(decimalOf(row, "name"), std::nullopt);
  EXPECT_EQ(decimalOrZero(row, "name"), Decimal{});
  EXPECT_EQ(integerOf(row, "name"), std::nullopt);
  EXPECT_FALSE(flagOf(row, "name"));
}

TEST(JsonFields, ListOfAnAnswer) {
  json rows = json::array({json{{"id", 1}}});
  EXPECT_EQ(listOf(rows), rows);
  EXPECT_EQ(listOf(json{{"data", rows}, {"total", 1}}), rows);
  // A data member that is an object rather than an array gives the empty array, not the object
  // itself.
  EXPECT_EQ(listOf(json{{"data", json{{"id", 1}}}}), json::array());
  // Only the member named data is looked for; other list-like members are ignored.
  EXPECT_EQ(listOf(json{{"rows", rows}}), json::array());
  EXPECT_EQ(listOf(json("text")), json::array());
}

TEST(JsonFields, FirstTextSkipsBlankAndMissingMembers) {
  json row{{"a", ""}, {"b", "  "}, {"c", nullptr}, {"d", 0}, {"e", "x"}};
  // 0 is not blank text, so the numeric member d wins over the later e; null and missing members
  // read as "" and are skipped like blank ones.
  EXPECT_EQ(firstText(row, {"a", "b", "c", "missing", "d", "e"}), "0");
  EXPECT_EQ(firstText(row, {"a", "b", "e"}), "x");
  EXPECT_EQ(firstText(row, {"a", "b"}), "");
  // Blanks only decide whether a member counts; the chosen text keeps them.
  EXPECT_EQ(firstText(json{{"a", " y "}}, {"a"}), " y ");
}

TEST(JsonFields, DecimalOfNumbersAndDecimalText) {
  struct Case {
    json value;
    // Expected text is compared with toString(6), so six decimals always show; nullopt means
    // decimalOf must give nothing.
    std::optional<const char*> expected;  // as Decimal::toString(6)
  };
  const Case cases[] = {
      {"12.50", "12.500000"},
      {" 3 ", "3.000000"},
      {"-0.5", "-0.500000"},
      {12, "12.000000"},
      {1234567890123LL, "1234567890123.000000"},
      {1.1, "1.100000"},
      {0.0, "0.000000"},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"12,50", std::nullopt},
      {"abc", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto read = decimalOf(c.value);
    // ASSERT returns from the whole test on a presence mismatch, skipping later cases; when it
    // passes, both optionals agree, so dereferencing expected below is guarded by read.
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (read) {
      EXPECT_EQ(read->toString(6), *c.expected);
    }
    // The fallback must be the default Decimal, which is zero.
    EXPECT_EQ(decimalOrZero(c.value), read.value_or(Decimal{}));
  }
}

TEST(JsonFields, IntegerOfWholeNumbersOnly) {
  struct Case {
    json value;
    std::optional<long long> expected;
  };
  // Text "15.0" and "15." pass but "15.50" fails: only zeros may follow the point. ".0" fails
  // because digits must come before it, and "99999999999999999999" and 1e300 lie outside long
  // long.
  const Case cases[] = {
      {42, 42},
      {-3, -3},
      {15.0, 15},
      {"15", 15},
      {" 15 ", 15},
      {"-8", -8},
      {"007", 7},
      {15.5, std::nullopt},
      {"15.0", 15},
      {"15.", 15},
      {"15.50", std::nullopt},
      {".0", std::nullopt},
      {"12abc", std::nullopt},
      {"+3", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {1e300, std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(integerOf(c.value), c.expected);
  }
}

TEST(JsonFields, FlagOfYesAndNo) {
  // Any nonzero number is yes, fractions such as 0.5 and negatives included; text must be "1" or
  // "true" in any case, so "yes" and "si" read as no.
  for (const json& yes :
       {json(true), json(1), json(-1), json(0.5), json("1"), json("true"), json(" TRUE "), json("True")}) {
    SCOPED_TRACE(yes.dump());
    EXPECT_TRUE(flagOf(yes));
  }
  for (const json& no : {json(false), json(0), json(0.0), json("0"), json("false"), json("yes"), json("si"), json(""),
                         json(nullptr), json::array({1}), json::object({{"a", 1}})}) {
    SCOPED_TRACE(no.dump());
    EXPECT_FALSE(flagOf(no));
  }
}

TEST(JsonFields, SaysFalseOnlyWhenExplicit) {
  for (const json& no : {json(false), json("false"), json(" FALSE ")}) {
    SCOPED_TRACE(no.dump());
    EXPECT_TRUE(saysFalse(no));
  }
  // 0 and "0" are not an explicit no: only false or the text "false" count.
  for (const json& other : {json(true), json(0), json("0"), json(""), json(nullptr), json("no")}) {
    SCOPED_TRACE(other.dump());
    EXPECT_FALSE(saysFalse(other));
  }
}

}  // namespace
}  // namespace qm
