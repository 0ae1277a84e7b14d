/*
 * Checks the point-of-sale cart and the customer document rules against cases built mostly from
 * tables. The areas covered are adding within stock, quantity steps and typed quantities, price
 * and discount edits, totals through computeSale, the JSON round trip, currency conversion and
 * list prices. It also covers how the chosen customer fixes the sale's document type. Every table
 * row that uses a cart starts from an empty Cart. Refusals are compared by their exact message
 * text and quantities as three-place strings, so both wording and rounding are pinned.
 */
#include "client/sales/pos/cart.hpp"

#include <gtest/gtest.h>

namespace qm::sales {
namespace {

using nlohmann::json;

// Only for literals known to parse, because the result of Decimal::parse is dereferenced without a
// check.
Decimal dec(const char* text) {
  return *Decimal::parse(text);
}

// A stocked product row ("tipo" "P") with its price tax-included and a "taxrate" of 18. The stock
// goes in "qty" and the price defaults to 10.00.
json good(const char* pid, const char* name, const char* stock, const char* price = "10.00") {
  return {{"pid", pid},     {"product_name", name},   {"tipo", "P"},
          {"qty", stock},   {"product_price", price}, {"idtipoafectacion", "10"},
          {"tax_inc", "1"}, {"taxrate", "18"}};
}

// Each row presses "add" `presses` times on a fresh cart and keeps the outcome of the last press
// only.
TEST(PosCart, AddingFollowsTheStock) {
  struct Case {
    const char* stock;
    int presses;
    const char* quantity;  // after the presses that were accepted
    const char* refusal;   // of the last press, "" when accepted
  };
  // Worked rows: stock 1.25 accepts one unit, then refuses the second because 2 > 1.25. Stock 0.5
  // takes a first line of 0.500 rather than 1, then refuses. Stock 0 or negative refuses from the
  // first press with the other-branches message and leaves the cart empty.
  for (auto c :
       {Case{"48", 1, "1.000", ""}, Case{"48", 3, "3.000", ""}, Case{"2", 2, "2.000", ""},
        Case{"2", 3, "2.000", "Stock insuficiente para \"Aceite\". Máximo disponible: 2"}, Case{"0.5", 1, "0.500", ""},
        Case{"0.5", 2, "0.500", "Stock insuficiente para \"Aceite\". Máximo disponible: 0.5"},
        Case{"1.25", 2, "1.000", "Stock insuficiente para \"Aceite\". Máximo disponible: 1.25"},
        Case{"0", 1, "", "No hay stock de \"Aceite\" en la sede actual. Consulta las otras sedes."},
        Case{"-3", 1, "", "No hay stock de \"Aceite\" en la sede actual. Consulta las otras sedes."}}) {
    Cart cart;
    std::string last;
    for (int i = 0; i < c.presses; ++i) {
      auto r = addProduct(cart, good("1", "Aceite", c.stock));
      last = r ? "" : r.error();
    }
    EXPECT_EQ(last, c.refusal) << c.stock << " × " << c.presses;
    // An empty cart reads as "", matching rows whose `quantity` is blank.
    EXPECT_EQ(cart.empty() ? std::string() : cart.lines[0].quantity.toString(3), c.quantity) << c.stock;
  }
}

// A service ("tipo" "S") is added even with "qty" 0. A repeated pid adds to its existing line
// instead of opening a new one, so four adds leave two lines in first-added order.
TEST(PosCart, ServicesIgnoreStockAndLinesKeepTheirOrder) {
  Cart cart;
  json service = {{"pid", "8"}, {"product_name", "Delivery"}, {"tipo", "S"}, {"qty", "0"}, {"product_price", "5"}};
  ASSERT_TRUE(addProduct(cart, good("1", "Aceite", "10")));
  ASSERT_TRUE(addProduct(cart, service));
  ASSERT_TRUE(addProduct(cart, service));
  ASSERT_TRUE(addProduct(cart, good("1", "Aceite", "10")));
  ASSERT_EQ(cart.lines.size(), 2u);
  EXPECT_EQ(cart.lines[0].pid, "1");
  EXPECT_EQ(cart.lines[0].quantity, dec("2"));
  EXPECT_EQ(cart.lines[1].quantity, dec("2"));
  // The service row has no brand, price choice or discount, so its line starts with no custom
  // price and a zero discount.
  EXPECT_FALSE(cart.lines[1].customPrice.has_value());
  EXPECT_EQ(cart.lines[1].discount, Decimal());
}

// A new line's name is the product name plus " - " and the brand. A brand that is only blanks adds
// nothing; the pid is changed so the second add opens a new line instead of merging.
TEST(PosCart, NewLineNameCarriesTheBrand) {
  Cart cart;
  auto p = good("1", "Aceite vegetal 1 L", "10");
  p["marca"] = "La Cocinera";
  ASSERT_TRUE(addProduct(cart, p));
  EXPECT_EQ(cart.lines[0].name, "Aceite vegetal 1 L - La Cocinera");
  p["marca"] = "  ";
  p["pid"] = "2";
  ASSERT_TRUE(addProduct(cart, p));
  EXPECT_EQ(cart.lines[1].name, "Aceite vegetal 1 L");
}

// The quantity is forced to `start` first, under a stock of 5, so each row isolates one edit.
// Stepping by `delta` goes through changeQuantity and typed text goes through setQuantity.
TEST(PosCart, QuantityByDeltaAndTyped) {
  struct Case {
    const char* start;  // the line's quantity before
    const char* delta;  // nullptr: typed
    const char* typed;
    const char* after;  // "" removed
    const char* refusal;
  };
  // Worked rows: 1.2345 + 0.0004 gives 1.2349, shown as 1.235. Stepping 1 or 0.5 by -1 removes the
  // line, as do typing "" or "0". Stepping 5 up by 1 and typing "6" are refused against the stock
  // of 5. Typing "5.0001" is accepted as 5.000.
  for (auto c :
       {Case{"2", "1", nullptr, "3.000", ""}, Case{"2", "-1", nullptr, "1.000", ""}, Case{"1", "-1", nullptr, "", ""},
        Case{"0.5", "-1", nullptr, "", ""}, Case{"1.2345", "0.0004", nullptr, "1.235", ""},
        Case{"5", "1", nullptr, "5.000", "Stock insuficiente (5 disponible)"}, Case{"2", nullptr, "4.5", "4.500", ""},
        Case{"2", nullptr, "1.23456", "1.235", ""}, Case{"2", nullptr, "", "", ""}, Case{"2", nullptr, "0", "", ""},
        // Unreadable: refused, the line keeps its quantity.
        Case{"2", nullptr, "-", "2.000", kBadQuantity.data()}, Case{"2", nullptr, "abc", "2.000", kBadQuantity.data()},
        Case{"2", nullptr, "-3", "2.000", kBadQuantity.data()}, Case{"2", nullptr, "5.0001", "5.000", ""},
        Case{"2", nullptr, "6", "2.000", "Stock insuficiente (5 disponible)"}}) {
    Cart cart;
    ASSERT_TRUE(addProduct(cart, good("1", "Aceite", "5")));
    cart.lines[0].quantity = dec(c.start);
    // A null `delta` marks a typed row.
    auto r = c.delta ? changeQuantity(cart, "1", dec(c.delta)) : setQuantity(cart, "1", c.typed);
    auto label = std::string(c.start) + " " + (c.delta ? c.delta : c.typed);
    EXPECT_EQ(r ? std::string() : r.error(), c.refusal) << label;
    EXPECT_EQ(cart.empty() ? std::string() : cart.lines[0].quantity.toString(3), c.after) << label;
  }
}

// readTyped yields an optional number: no number for blank text, a value for plain non-negative
// decimals. Refusals carry the caller's own message, here "no".
TEST(PosCart, TypedNumbersAreReadOrRefused) {
  struct Case {
    const char* typed;
    const char* value;  // "" nothing (empty field), nullptr refused
  };
  // Comma decimals, exponents, trailing letters and any minus sign are refused. Surrounding blanks
  // are trimmed and "0" is a valid reading.
  for (auto c : {Case{"2", "2.000000"}, Case{" 2.5 ", "2.500000"}, Case{"0", "0.000000"}, Case{"", ""}, Case{"   ", ""},
                 Case{"abc", nullptr}, Case{"-2", nullptr}, Case{"-", nullptr}, Case{"12abc", nullptr},
                 Case{"2,5", nullptr}, Case{"1e3", nullptr}, Case{"-0.01", nullptr}}) {
    auto r = readTyped(c.typed, "no");
    if (!c.value) {
      // Refused rows must fail with exactly the message passed in.
      EXPECT_EQ(r ? std::string("aceptado") : r.error(), "no") << c.typed;
      continue;
    }
    ASSERT_TRUE(r) << c.typed;
    EXPECT_EQ(r->has_value() ? (*r)->toString(6) : std::string(), c.value) << c.typed;
  }
}

// A refused price or discount leaves the previous value in place. Blank text clears the edit: the
// price returns to the product's 9.50 and the discount to zero.
TEST(PosCart, PriceAndDiscountEdits) {
  Cart cart;
  ASSERT_TRUE(addProduct(cart, good("1", "Aceite", "5", "9.50")));
  EXPECT_TRUE(setPrice(cart, "1", "8.75"));
  EXPECT_EQ(cart.lines[0].unitPrice(), dec("8.75"));
  for (const auto* bad : {"ocho", "-1"}) {  // refused: the price is kept
    EXPECT_EQ(setPrice(cart, "1", bad).error(), kBadPrice) << bad;
    EXPECT_EQ(cart.lines[0].unitPrice(), dec("8.75")) << bad;
  }
  EXPECT_TRUE(setPrice(cart, "1", "  "));  // empty: back to the normal price
  EXPECT_FALSE(cart.lines[0].customPrice.has_value());
  EXPECT_EQ(cart.lines[0].unitPrice(), dec("9.50"));
  EXPECT_TRUE(setDiscount(cart, "1", "1.20"));
  EXPECT_EQ(cart.lines[0].discount, dec("1.20"));
  for (const auto* bad : {"x", "-0.50"}) {  // refused: the discount is kept
    EXPECT_EQ(setDiscount(cart, "1", bad).error(), kBadDiscount) << bad;
    EXPECT_EQ(cart.lines[0].discount, dec("1.20")) << bad;
  }
  EXPECT_TRUE(setDiscount(cart, "1", ""));  // empty: no discount
  EXPECT_EQ(cart.lines[0].discount, Decimal());
}

// Line B has "tax_inc" 0, so 118.00 is its base and the 18% is added: 118.00 × 1.18 = 139.24. The
// sale total is 118.00 + 139.24 = 257.24.
TEST(PosCart, TotalsComeFromTheSaleComputation) {
  // 118.00 with IGV included: base 100.00, IGV 18.00; the same net adds the IGV.
  Cart cart;
  auto inclusive = good("1", "A", "10", "118.00");
  auto net = good("2", "B", "10", "118.00");
  net["tax_inc"] = "0";
  ASSERT_TRUE(addProduct(cart, inclusive));
  ASSERT_TRUE(addProduct(cart, net));
  // An empty second argument and an 18 rate feed computeSale with the cart's sale lines.
  auto figures = computeSale(saleLines(cart), {}, dec("18"), true);
  EXPECT_EQ(figures.lines[0].base, dec("100"));
  EXPECT_EQ(figures.lines[1].lineTotal, dec("139.24"));
  EXPECT_EQ(figures.totals.total, dec("257.24"));
}

// Two adds of the same pid merge into one line of quantity 2. The serialised cart is dumped and
// parsed again so the round trip goes through plain text.
TEST(PosCart, SurvivesItsStoredForm) {
  Cart cart;
  auto p = good("7", "Cuaderno", "40", "5.90");
  p["fproduct_price"] = "3.50";
  p["unit_code"] = "NIU";
  p["barcode"] = "7750001";
  p["codigosunat"] = "14111500";
  // A numeric warehouse comes back as the string "3".
  p["warehouse"] = 3;
  ASSERT_TRUE(addProduct(cart, p));
  ASSERT_TRUE(addProduct(cart, p));
  ASSERT_TRUE(setPrice(cart, "7", "5.5"));
  ASSERT_TRUE(setDiscount(cart, "7", "0.40"));
  // cartFromJson rebuilds every edited field: custom price, discount, cost from "fproduct_price",
  // unit, barcode and code.
  auto back = cartFromJson(json::parse(toJson(cart).dump()));
  ASSERT_EQ(back.lines.size(), 1u);
  const auto& l = back.lines[0];
  EXPECT_EQ(l.quantity, dec("2"));
  EXPECT_EQ(l.customPrice, dec("5.5"));
  EXPECT_EQ(l.discount, dec("0.4"));
  EXPECT_EQ(l.cost, dec("3.5"));
  EXPECT_EQ(l.taxIncluded, true);
  EXPECT_EQ(l.unit, "NIU");
  EXPECT_EQ(l.barcode, "7750001");
  EXPECT_EQ(l.sunatCode, "14111500");  // what the issued item carries
  EXPECT_EQ(l.warehouse, "3");
  // JSON that is not a cart object yields an empty cart instead of failing.
  EXPECT_TRUE(cartFromJson(json("basura")).empty());

  // `codsunat` is read before `codigosunat`.
  p["pid"] = "8";
  // With both codes present on pid 8, the line takes "codsunat".
  p["codsunat"] = "44121600";
  ASSERT_TRUE(addProduct(cart, p));
  EXPECT_EQ(cart.find("8")->sunatCode, "44121600");
}

// Each row picks a customer while the sale has type `before`, then checks the type and idtipodoc
// that selectCustomer leaves.
TEST(PosCart, CustomerChoiceSetsTheDocumentType) {
  struct Case {
    const char* idtipodoc;
    const char* numdoc;
    const char* before;
    const char* type;  // after
    const char* code;  // idtipodoc after
  };
  // An 11-digit number gives "F" with code "6", and an 8-digit number gives "B" with code "1". "N"
  // is switched like the others, but "Q" is never changed. With no number, "06" is read as "6",
  // and a 9-digit number keeps its code "4" with "B".
  for (auto c :
       {Case{"6", "20999543210", "B", "F", "6"}, Case{"1", "20999543210", "N", "F", "6"}, Case{"06", "", "B", "F", "6"},
        Case{"1", "45781236", "F", "B", "1"}, Case{"1", "45781236", "N", "B", "1"}, Case{"", "45781236", "F", "B", "1"},
        Case{"4", "001234567", "F", "B", "4"}, Case{"6", "20999543210", "Q", "Q", "6"},
        // A stored type that contradicts the number: the number wins.
        Case{"6", "45781236", "B", "B", "1"}, Case{"6", "45781236", "F", "B", "1"},
        Case{"06", "45781236", "N", "B", "1"}, Case{"4", "45781236", "F", "B", "1"},
        Case{"7", "45781236", "F", "B", "1"}, Case{"0", "45781236", "F", "B", "1"},
        Case{"6", "45781236", "Q", "Q", "1"}, Case{"4", "20999543210", "B", "F", "6"},
        Case{"0", "20999543210", "N", "F", "6"}}) {
    // Only numdoc and idtipodoc vary; id, name and the empty address stay fixed.
    SaleCustomer customer{"5", "Cliente", c.numdoc, c.idtipodoc, ""};
    std::string type = c.before;
    selectCustomer(customer, type);
    EXPECT_EQ(type, c.type) << c.numdoc << " " << c.before;
    EXPECT_EQ(customer.idtipodoc, c.code) << c.numdoc;
  }
}

// checkDocType refuses only "B" for an 11-digit number with code "6". "F" and "N" pass for it, and
// "B" passes for a code "1" customer.
TEST(PosCart, BoletaIsRefusedToARucHolder) {
  SaleCustomer ruc{"6", "Distribuidora", "20999543210", "6", ""};
  SaleCustomer dni{"2", "María", "45781236", "1", ""};
  EXPECT_EQ(checkDocType(ruc, "B").error(),
            "El cliente actual tiene RUC (11 dígitos). No se puede emitir Boleta a un RUC.");
  EXPECT_TRUE(checkDocType(ruc, "F"));
  EXPECT_TRUE(checkDocType(ruc, "N"));
  EXPECT_TRUE(checkDocType(dni, "B"));
}

// quantityText drops trailing zeros and keeps at most three places, so 1.2346 shows as 1.235 and 2
// as "2".
TEST(PosCart, QuantityText) {
  for (auto [in, out] :
       {std::pair{"2", "2"}, {"0.5", "0.5"}, {"1.25", "1.25"}, {"85.5", "85.5"}, {"1.2346", "1.235"}, {"0", "0"}})
    EXPECT_EQ(quantityText(dec(in)), out) << in;
}

// At 3.75 per dollar every amount is divided by the rate: 37.50, 33.75, 30.00 and 7.50 become
// 10.00, 9.00, 8.00 and 2.00. A currency without a rate refuses before touching anything, so the
// cart's JSON is unchanged.
TEST(PosCart, SaleCurrencyConvertsEverythingOrNothing) {
  ExchangeRates rates{{Currency::USD, dec("3.75")}};
  Cart cart;
  ASSERT_TRUE(addProduct(cart, good("1", "Aceite", "48", "37.50")));
  cart.lines[0].cost = dec("30.00");
  ASSERT_TRUE(setDiscount(cart, "1", "7.50"));
  ASSERT_TRUE(setPrice(cart, "1", "33.75"));

  // No rate for euros: the cart stays in soles, untouched.
  auto before = toJson(cart);
  EXPECT_FALSE(convertCart(cart, Currency::PEN, Currency::EUR, rates));
  EXPECT_EQ(toJson(cart), before);

  ASSERT_TRUE(convertCart(cart, Currency::PEN, Currency::USD, rates));
  const auto& l = cart.lines[0];
  EXPECT_EQ(l.normalPrice.toString(2), "10.00");
  EXPECT_EQ(l.customPrice->toString(2), "9.00");
  EXPECT_EQ(l.cost->toString(2), "8.00");
  EXPECT_EQ(l.discount.toString(2), "2.00");
  // And back: soles again, unchanged by the round trip.
  ASSERT_TRUE(convertCart(cart, Currency::USD, Currency::PEN, rates));
  EXPECT_EQ(cart.lines[0].normalPrice.toString(2), "37.50");
}

// productInCurrency converts the row before it reaches the cart. The product's currency code is
// read case-insensitively, and a missing code means the session currency passed as the third
// argument.
TEST(PosCart, ProductPricesComeInTheSaleCurrency) {
  ExchangeRates rates{{Currency::USD, dec("4.00")}};
  struct Case {
    const char* productCurrency;  // "" → the session's (PEN here)
    Currency sale;
    const char* price;    // the line's normal price, "" when refused
    const char* refusal;  // "" when accepted
  };
  // At 4.00, 20.00 soles become 5.00 dollars and 20.00 dollars become 80.00 soles. Without a rate,
  // the refusal names both currencies.
  for (auto c : {Case{"", Currency::PEN, "20.00", ""}, Case{"USD", Currency::USD, "20.00", ""},
                 Case{"PEN", Currency::USD, "5.00", ""}, Case{"USD", Currency::PEN, "80.00", ""},
                 Case{"EUR", Currency::PEN, "", "No hay tipo de cambio disponible para convertir EUR a PEN"},
                 Case{"usd", Currency::PEN, "80.00", ""}}) {
    auto product = good("1", "Aceite", "5", "20.00");
    if (*c.productCurrency) product["product_currency"] = c.productCurrency;
    auto converted = productInCurrency(product, c.sale, Currency::PEN, rates);
    EXPECT_EQ(converted ? std::string() : converted.error(), c.refusal) << c.productCurrency;
    if (!converted) continue;
    Cart cart;
    ASSERT_TRUE(addProduct(cart, *converted));
    EXPECT_EQ(cart.lines[0].normalPrice.toString(2), c.price) << c.productCurrency;
  }
}

// The line's list starts with the normal price, then the other prices in order. Zero prices and
// repeats of an earlier price are dropped, so 9.5000 and 0.00 vanish.
TEST(PosCart, LinesKeepTheirListPrices) {
  auto product = good("1", "Aceite", "5", "9.50");
  product["precio_min"] = "9.00";
  product["precio_2"] = "9.5000";  // the normal price again
  product["precio_3"] = "0.00";
  product["precio_4"] = "8.75";
  Cart cart;
  ASSERT_TRUE(addProduct(cart, product));
  std::vector<std::string> prices;
  for (auto p : cart.lines[0].prices) prices.push_back(p.toString(2));
  EXPECT_EQ(prices, (std::vector<std::string>{"9.50", "9.00", "8.75"}));
  // The list is converted with the line: 9.00 / 2.50 = 3.60. The round trip keeps all three
  // entries.
  ASSERT_TRUE(convertCart(cart, Currency::PEN, Currency::USD, {{Currency::USD, dec("2.50")}}));
  EXPECT_EQ(cart.lines[0].prices[1].toString(2), "3.60");
  EXPECT_EQ(cartFromJson(toJson(cart)).lines[0].prices.size(), 3u);
}

// A price picked when adding becomes the custom price only if it differs from the normal one.
// renameLine trims the name, blank text restores the catalogue name, and long names are cut to 200
// characters.
TEST(PosCart, ChosenPriceAndNameForThisSale) {
  Cart cart;
  // The chooser's pick becomes the custom price only when it differs from the normal one.
  ASSERT_TRUE(addProduct(cart, good("1", "Aceite", "5", "9.50"), dec("9.00")));
  ASSERT_TRUE(addProduct(cart, good("2", "Azúcar", "5", "4.20"), dec("4.20")));
  EXPECT_EQ(cart.lines[0].unitPrice().toString(2), "9.00");
  EXPECT_FALSE(cart.lines[1].customPrice.has_value());

  renameLine(cart, "1", "  Aceite de oferta ");
  EXPECT_EQ(cart.lines[0].name, "Aceite de oferta");
  EXPECT_EQ(cartFromJson(toJson(cart)).lines[0].name, "Aceite de oferta");
  renameLine(cart, "1", "");  // back to the catalogue's
  EXPECT_EQ(cart.lines[0].name, "Aceite");
  renameLine(cart, "1", std::string(250, 'x'));
  EXPECT_EQ(cart.lines[0].name.size(), 200u);
}

}  // namespace
}  // namespace qm::sales
