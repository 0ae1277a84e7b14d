/*
 * Checks the text helpers on Spanish input. "ñ" and "ú" count as one character each, and case
 * changes leave ×, ÷ and three-byte characters as they are.
 */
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

TEST(Text, ChangesTheCaseOfSpanishLetters) {
  EXPECT_EQ(lowerText("ÁRBOL Ñandú ÜÉ 3×4"), "árbol ñandú üé 3×4");
  EXPECT_EQ(upperText("Útiles de oficina ñ ü 6÷2"), "ÚTILES DE OFICINA Ñ Ü 6÷2");
  EXPECT_EQ(lowerText("€uro"), "€uro");  // three-byte letters are left alone
}

}  // namespace qm
