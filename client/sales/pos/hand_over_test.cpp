/*
 * Tests that a hand-over merges items into the cart once per key, sets the customer and document
 * type, passes the search text on only the first time, and refuses a non-object.
 */
#include "client/sales/pos/hand_over.hpp"

#include <gtest/gtest.h>

namespace qm::sales {
namespace {

using nlohmann::json;

// A product row with the fields a cart line is built from. The brand is joined into the line name
// ("Azúcar - Valle Dulce").
json product(const char* pid, const char* name, const char* brand = "") {
  return {{"pid", pid},  {"product_name", name},    {"marca", brand},          {"tipo", "P"},
          {"qty", "10"}, {"product_price", "5.00"}, {"idtipoafectacion", "10"}};
}

TEST(SaleHandOver, ItemsMergeOnceByKey) {
  PosState st;
  ASSERT_TRUE(addProduct(st.cart, product("1", "Aceite")));
  json data = {{"saleId", "77"},
               {"itemsToAdd", json::array({{{"product", product("1", "Aceite")}, {"qty", "2"}},
                                           {{"product", product("2", "Azúcar", "Valle Dulce")}}})}};
  ASSERT_TRUE(applyHandOver(st, data));
  ASSERT_EQ(st.cart.lines.size(), 2u);
  EXPECT_EQ(st.cart.lines[0].quantity.toString(3), "3.000");  // 1 in the cart + 2 handed over
  EXPECT_EQ(st.cart.lines[1].quantity.toString(3), "1.000");  // quantity defaults to 1
  EXPECT_EQ(st.cart.lines[1].name, "Azúcar - Valle Dulce");
  EXPECT_TRUE(st.cart.lines[1].discount.isZero());

  // The same hand-over again (same sale id) changes nothing.
  ASSERT_TRUE(applyHandOver(st, data));
  EXPECT_EQ(st.cart.lines[0].quantity.toString(3), "3.000");

  // Without a sale id the items themselves are the key.
  json items = {{"itemsToAdd", json::array({{{"product", product("3", "Papa")}, {"qty", 2}}})}};
  ASSERT_TRUE(applyHandOver(st, items));
  ASSERT_TRUE(applyHandOver(st, items));
  EXPECT_EQ(st.cart.lines[2].quantity.toString(3), "2.000");
}

TEST(SaleHandOver, CustomerSetsTheDocumentAndSearchIsPassedOn) {
  PosState st;
  // Starts on "N". The 11-digit client without a type turns it into "6" and "F".
  st.docType = "N";
  json data = {{"client", {{"id", "6"}, {"name", "Distribuidora Los Andes"}, {"numdoc", "20999543210"}}},
               {"prodSearch", "aceite"}};
  auto search = applyHandOver(st, data);
  ASSERT_TRUE(search);
  EXPECT_EQ(*search, "aceite");
  EXPECT_EQ(st.customer.id, "6");
  EXPECT_EQ(st.customer.idtipodoc, "6");
  EXPECT_EQ(st.docType, "F");
  // Seen once: the search is not repeated.
  EXPECT_EQ(applyHandOver(st, data).value_or("?"), "");
  // A non-object hand-over is refused with an error.
  EXPECT_FALSE(applyHandOver(st, json("texto")));
}

}  // namespace
}  // namespace qm::sales
