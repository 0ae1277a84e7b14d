/*
 * Checks base64Encode and base64Decode against known vectors in both directions, round-trips
 * prefixes of a string holding every byte value, and confirms that each malformed input gets its
 * exact Spanish error text.
 */
#include "client/shared/base64.hpp"

#include <string>

#include <gtest/gtest.h>

namespace qm {
namespace {

// A plain byte string together with its exact encoding.
struct Vector {
  std::string plain;
  std::string encoded;
};

// RFC 4648 section 10, plus bytes that use "+" and "/" and a NUL.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\xfb\xff\xbf", 3), "+/+/"},
    {std::string("%PDF\0\x01", 6), "JVBERgAB"},
    {"ñ", "w7E="},
};

TEST(Base64, EncodesAndDecodesKnownVectors) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(base64Encode(v.plain), v.encoded) << v.encoded;
    const auto decoded = base64Decode(v.encoded);
    ASSERT_TRUE(decoded.has_value()) << v.encoded << ": " << decoded.error();
    EXPECT_EQ(*decoded, v.plain) << v.encoded;
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Lengths 0, 37, 74 and so on up to 222 leave remainders 0, 1 and 2 modulo 3, so every tail case
  // of the encoder is exercised.
  for (std::size_t len = 0; len <= all.size(); len += 37) {
    const auto part = all.substr(0, len);
    // value_or turns a failed decode into a visible mismatch instead of an exception.
    EXPECT_EQ(base64Decode(base64Encode(part)).value_or("<error>"), part) << len;
  }
}

// A malformed input with the exact error text it must produce.
struct BadInput {
  std::string text;
  std::string error;
};

TEST(Base64, RejectsMalformedInputWithSpanishReason) {
  // The order of the cases shows the order of the checks: "Zm9v\nYmFy" has a bad length but
  // reports the character. "Zm9=" decodes 18 bits to two bytes, and the 2 leftover bits of "9" are
  // not zero.
  const BadInput cases[] = {
      {"Zm9v!mFy", "carácter no válido en la posición 4"},
      {"Zm9v\nYmFy", "carácter no válido en la posición 4"},
      {" Zm9v", "carácter no válido en la posición 0"},
      {"Zm9-", "carácter no válido en la posición 3"},  // URL-safe alphabet is not accepted
      {"Zm9vY", "longitud no válida"},
      {"Zg=", "longitud no válida"},
      {"Zg", "longitud no válida"},
      {"Z===", "relleno no válido"},
      {"====", "relleno no válido"},
      {"Zg=a", "relleno no válido"},
      {"Zg==Zm9v", "relleno no válido"},
      {"Zh==", "carácter no válido en la posición 1"},  // non-zero leftover bits
      {"Zm9=", "carácter no válido en la posición 2"},
  };
  for (const auto& c : cases) {
    const auto decoded = base64Decode(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace qm
