/*
 * Exercises the password and token helpers from outside: a hash is checked back from its stored
 * text, so the tests cover the layout of that text and the fresh salt that makes each hash differ.
 * They also check that verification uses the iteration count written into the text, and that any
 * malformed or altered text is refused.
 */
#include "sandbox/core/secrets.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace qm::sandbox {

TEST(Secrets, PasswordVerifiesOnlyWithItself) {
  auto stored = hashPassword("demo1234").value();
  // With the default count, the salt shows as 32 hex digits (16 bytes) and the hash as 64 (32
  // bytes).
  EXPECT_TRUE(std::regex_match(stored, std::regex("pbkdf2\\$60000\\$[0-9a-f]{32}\\$[0-9a-f]{64}"))) << stored;
  EXPECT_TRUE(verifyPassword("demo1234", stored));
  EXPECT_FALSE(verifyPassword("demo1235", stored));
  EXPECT_FALSE(verifyPassword("", stored));
  EXPECT_FALSE(verifyPassword("Demo1234", stored));

  auto again = hashPassword("demo1234").value();
  EXPECT_NE(again, stored);  // a fresh salt each time
  EXPECT_TRUE(verifyPassword("demo1234", again));
}

TEST(Secrets, StoredIterationCountIsHonoured) {
  auto stored = hashPassword("ñandú", 1000).value();
  EXPECT_TRUE(stored.starts_with("pbkdf2$1000$"));
  EXPECT_TRUE(verifyPassword("ñandú", stored));
  auto other = stored;
  // Offset 7 is just past "pbkdf2$", so this rewrites the count 1000 as 1001 and leaves salt and
  // hash as they were.
  other.replace(7, 4, "1001");
  EXPECT_FALSE(verifyPassword("ñandú", other));
}

TEST(Secrets, MalformedStoredTextNeverVerifies) {
  auto good = hashPassword("x", 1000).value();
  auto tampered = good;
  // Flipping only the last hash digit keeps the text well formed, so the refusal comes from the
  // mismatch and not from parsing.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  // The cases cover empty text, missing fields, a wrong scheme, a zero or non-numeric count,
  // non-hex salt, empty salt and hash, and a count too large to hold.
  for (const std::string& stored :
       {std::string(), std::string("x"), std::string("pbkdf2$1000$abcd"), std::string("sha1$1000$00$00"),
        std::string("pbkdf2$0$00$00"), std::string("pbkdf2$abc$00$00"), std::string("pbkdf2$1000$zz$00"),
        std::string("pbkdf2$1000$$"), std::string("pbkdf2$99999999999$00$00"), tampered})
    EXPECT_FALSE(verifyPassword("x", stored)) << stored;
}

TEST(Secrets, TokensAreRandomHexAndHashedForStorage) {
  auto a = randomToken().value(), b = randomToken().value();
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{64}")));
  EXPECT_NE(a, b);
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace qm::sandbox
