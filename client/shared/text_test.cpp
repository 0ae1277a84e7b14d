#include "client/shared/text.hpp"

#include <gtest/gtest.h>

namespace qm {

TEST(Text, CountsCharactersTrimsAndKeepsDigits) {
  EXPECT_EQ(charCount("ñandú123"), 8u);
  EXPECT_EQ(charCount(""), 0u);
  EXPECT_EQ(trimmed("  Razón Social \t\n"), "Razón Social");
  EXPECT_EQ(trimmed("   "), "");
  EXPECT_EQ(digitsOnly("20-1234 5678 6x99", 11), "20123456786");
  EXPECT_EQ(digitsOnly("abc"), "");
}

}  // namespace qm
