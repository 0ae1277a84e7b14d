#include "client/shared/documents.hpp"

#include <gtest/gtest.h>

namespace qm {

TEST(Documents, RucNeedsPrefixLengthDigitsAndCheckDigit) {
  struct Case {
    const char* ruc;
    bool valid;
  } cases[] = {
      {"20123456786", true},    // check digit 6
      {"20123456789", false},   // same body, wrong check digit
      {"20999123458", true},    // the demo company
      {"10412356786", true},    // a person with business income (10 + DNI)
      {"20999000071", true},    // sum % 11 == 0: 11 is read as 1
      {"20999000070", false},   // ... not as 0
      {"20999000020", true},    // sum % 11 == 1: 10 is read as 0
      {"20999000021", false},   // ... not as 1
      {"30123456786", false},   // not a taxpayer prefix
      {"2012345678", false},    // ten digits
      {"201234567861", false},  // twelve
      {"2012345678A", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidRuc(c.ruc), c.valid) << c.ruc;
}

TEST(Documents, CheckDigitOnlyForTenDigits) {
  EXPECT_EQ(rucCheckDigit("2012345678"), '6');
  EXPECT_EQ(rucCheckDigit("201234567"), std::nullopt);
  EXPECT_EQ(rucCheckDigit("20123x5678"), std::nullopt);
}

TEST(Documents, DniIsEightDigits) {
  struct Case {
    const char* dni;
    bool valid;
  } cases[] = {{"45781236", true},  {"00000000", true},  {"4578123", false}, {"457812361", false},
               {"4578123a", false}, {" 4578123", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(isValidDni(c.dni), c.valid) << c.dni;
}

}  // namespace qm
