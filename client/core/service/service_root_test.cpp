/*
 * Table-driven checks of root resolution across settings, the desktop flag and deployment roots,
 * plus the product image address and `hasProductImage`. It also checks `compareVersions`, which
 * comes from system_ops.hpp.
 */
#include "client/core/service/service_root.hpp"

#include <gtest/gtest.h>

#include "client/core/service/system_ops.hpp"

namespace qm::service {

TEST(ServiceRoot, ResolvesApiRoot) {
  struct Case {
    const char* setting;
    bool desktop;
    const char* deployment;
    const char* expected;
  } cases[] = {
      {"https://erp.example.pe/backend/seller/rest/", false, "", "https://erp.example.pe/backend/seller"},
      {"  https://erp.example.pe/backend/seller//  ", true, "", "https://erp.example.pe/backend/seller"},
      {"HTTPS://ERP.example.pe/x/REST", true, "", "HTTPS://ERP.example.pe/x"},
      {"https://a/rest/rest", false, "", "https://a/rest"},  // one "/rest" only
      {"", true, "", kPublicServiceRoot},
      {"/backend/seller", true, "", kPublicServiceRoot},  // relative means nothing on the desktop
      {"", true, "http://127.0.0.1:9/backend/seller", "http://127.0.0.1:9/backend/seller"},
      {"", false, "http://127.0.0.1:9/backend/seller", "http://127.0.0.1:9/backend/seller"},
      {"/otra/ruta/", false, "http://127.0.0.1:9/backend/seller", "http://127.0.0.1:9/otra/ruta"},
      {"", false, "", "/backend/seller"},
  };
  for (const auto& c : cases) {
    // The message names the setting and the desktop flag, so a failing row can be found.
    EXPECT_EQ(resolveApiRoot(c.setting, c.desktop, c.deployment), c.expected) << c.setting << " " << c.desktop;
  }
  EXPECT_EQ(operationsRoot("https://a/backend/seller"), "https://a/backend/seller/rest");
}

TEST(ServiceRoot, ProductImagesDropOnlyTheSellerSegment) {
  EXPECT_EQ(productImageUrl("https://erp.example.pe/backend/seller"),
            "https://erp.example.pe/backend/userfiles/product/");
  EXPECT_EQ(productImageUrl("https://seller.example.pe/backend/seller"),
            "https://seller.example.pe/backend/userfiles/product/");
  // Only the whole "/seller" segment is removed; "/sellers" stays.
  EXPECT_EQ(productImageUrl("https://a/sellers/seller/x"), "https://a/sellers/x/userfiles/product/");
  EXPECT_EQ(productImageUrl("/backend/seller"), "/backend/userfiles/product/");
  EXPECT_FALSE(hasProductImage(""));
  EXPECT_FALSE(hasProductImage("default.png"));
  EXPECT_TRUE(hasProductImage("cafe.png"));
}

TEST(ServiceRoot, ComparesVersions) {
  // Parts compare as numbers, so "10" is greater than "9". A leading "v" is ignored and missing
  // parts count as zero, so "v3.0" equals "3.0.0" and "v3" is greater than "2.9.9".
  EXPECT_GT(compareVersions("3.0.10", "3.0.9"), 0);
  EXPECT_EQ(compareVersions("v3.0", "3.0.0"), 0);
  EXPECT_LT(compareVersions("2.9.9", "v3"), 0);
  EXPECT_EQ(compareVersions("3.0.0", "3.0.0"), 0);
}

}  // namespace qm::service
