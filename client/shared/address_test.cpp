/*
 * A table-driven check of composeAddress covering appended places, white space and separator
 * cleanup, accent folding, addresses that already contain their places, the "-" placeholder, and
 * empty parts.
 */
#include "client/shared/address.hpp"

#include <gtest/gtest.h>

namespace qm {

TEST(Address, ComposesTheLookupAddress) {
  // Each case holds street address, department, province, district and the full expected result.
  struct Case {
    const char* a;
    const char* d;
    const char* p;
    const char* t;
    const char* expected;
  } cases[] = {
      {"Av. Abancay 123", "Lima", "Lima", "Cercado de Lima", "Av. Abancay 123 LIMA - LIMA - CERCADO DE LIMA"},
      {"  Jr.  Puno   45 ,", "Lima", "Lima", "Lima", "Jr. Puno 45 LIMA - LIMA - LIMA"},
      {"Av. Perú 10 - ", "Áncash", "Huaraz", "Independencia", "Av. Perú 10 ANCASH - HUARAZ - INDEPENDENCIA"},
      {"Calle Uno 5 — ", "", "", "Los Olivos", "Calle Uno 5 LOS OLIVOS"},
      {"Av. Grau 1 LIMA - LIMA - BREÑA", "Lima", "Lima", "Breña", "Av. Grau 1 LIMA - LIMA - BREÑA"},
      {"Av. Grau 1 lima - breña", "Lima", "Lima", "Breña", "Av. Grau 1 lima - breña"},  // province and district
      {"Mz A Lt 3, CUSCO - WANCHAQ", "Cusco", "Cusco", "Wanchaq", "Mz A Lt 3, CUSCO - WANCHAQ"},
      {"-", "Piura", "Piura", "Castilla", "PIURA - PIURA - CASTILLA"},
      {"", "Piura", "", "", "PIURA"},
      {" Av. Sol 1 ", "", "", "", "Av. Sol 1"},
  };
  // Streaming c.a labels a failure with the address that caused it.
  for (const auto& c : cases) EXPECT_EQ(composeAddress(c.a, c.d, c.p, c.t), c.expected) << c.a;
}

}  // namespace qm
