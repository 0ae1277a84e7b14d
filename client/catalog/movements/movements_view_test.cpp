/*
 * Checks the movements view rules against a sample answer. The answer mixes numbers written as
 * text and as JSON numbers, and holds two sales, a purchase and a return, with one sale whose text
 * fields are all blank. Most tests are case tables looped with a message naming the failing input.
 * They cover reading, counts and filters, the footer, signed quantities, blank-field defaults,
 * stock tones, export names and Lima dates.
 */
#include "client/catalog/movements/movements_view.hpp"

#include <gtest/gtest.h>

namespace qm::catalog {

using nlohmann::json;

namespace {

// Unparseable text makes value() throw, failing the test instead of yielding a default Decimal.
Decimal dec(const char* text) {
  return Decimal::parse(text).value();
}

// An answer as the service gives it: numbers as text, a return among sales and purchases.
const json kAnswer = json::parse(R"({
  "status": "success",
  "product": {"pid": 1, "product_name": "Aceite vegetal 1 L", "product_code": "P0001", "barcode": "7750000000011",
              "category_name": "Abarrotes", "unit_code": "NIU", "product_currency": "PEN", "product_price": "9.50",
              "fproduct_price": "7.20", "qty": "48.000", "alert": "5"},
  "summary": {"current_stock": "59.500", "total_sold_qty": "3.500", "total_sold_amount": "33.25",
              "total_purchased_qty": "12.000", "total_purchased_amount": "84.60",
              "last_sale_date": "2025-01-15T16:05:00Z", "last_purchase_date": null, "last_purchase_cost": "7.05"},
  "movements": [
    {"fecha": "2025-01-15T16:05:00Z", "tipo": "VENTA", "tipo_doc": "BOLETA", "comprobante": "B001-00000031",
     "entidad": "María Elena Quispe Huamán", "entidad_doc": "45781236", "quantity": "1.500", "price": "9.50",
     "subtotal": "14.25", "total": "14.25", "estado": "", "location_name": "Sede Principal"},
    {"fecha": "2025-01-14T10:00:00Z", "tipo": "COMPRA", "tipo_doc": "FACTURA", "comprobante": "F001-00000456",
     "entidad": "Distribuidora Los Andes E.I.R.L.", "entidad_doc": "20999543210", "quantity": 12, "price": 7.05,
     "subtotal": "84.60", "total": "84.60", "estado": "", "location_name": "Sede Principal"},
    {"fecha": "2025-01-13T09:00:00Z", "tipo": "DEVOLUCION", "tipo_doc": "NOTA DE CRÉDITO", "comprobante": "BC01-00000002",
     "entidad": "JOSÉ LUIS RAMÍREZ", "entidad_doc": "70451236", "quantity": "-1.000", "price": "9.50",
     "subtotal": "9.50", "total": "9.50", "estado": "ANULADO", "location_name": ""},
    {"fecha": "2025-01-12T09:00:00Z", "tipo": "VENTA", "tipo_doc": "", "comprobante": "",
     "entidad": "", "entidad_doc": "", "quantity": "2", "price": "9.50", "subtotal": "19.00", "total": "19.00"}
  ]
})");

// Reduces shown movements to their document numbers in order; the blank sale appears as "".
std::vector<std::string> numbers(const std::vector<Movement>& shown) {
  std::vector<std::string> out;
  for (const auto& m : shown) out.push_back(m.comprobante);
  return out;
}

}  // namespace

TEST(MovementsView, ReadsTheAnswerWhateverTheNumbersAreWrittenAs) {
  auto data = readProductMovements(kAnswer);
  // The pid arrives as the JSON number 1 and must read as the text "1".
  EXPECT_EQ(data.product.pid, "1");
  EXPECT_EQ(data.product.name, "Aceite vegetal 1 L");
  EXPECT_EQ(data.product.unit, "NIU");
  EXPECT_EQ(data.product.alert, dec("5"));
  EXPECT_EQ(data.summary.currentStock, dec("59.5"));
  // A null member reads as empty text.
  EXPECT_EQ(data.summary.lastPurchaseDate, "");
  EXPECT_EQ(data.summary.lastPurchaseCost, dec("7.05"));
  ASSERT_EQ(data.movements.size(), 4u);
  // This row sends quantity and price as JSON numbers, while the others use text.
  EXPECT_EQ(data.movements[1].quantity, dec("12"));
  EXPECT_EQ(data.movements[1].price, dec("7.05"));
  EXPECT_EQ(data.movements[2].kind, MovementKind::Return);
  EXPECT_EQ(data.movements[2].quantity, dec("1"));  // the sign is the kind's, not the service's

  // A broken answer reads as an empty product rather than failing.
  auto empty = readProductMovements(json::parse(R"({"status":"success","movements":{"x":1}})"));
  // "movements" is an object here, not an array, so no rows are read. With no "product" member,
  // the alert stays unset.
  EXPECT_TRUE(empty.movements.empty());
  EXPECT_FALSE(empty.product.alert.has_value());
}

TEST(MovementsView, TypeCountsAndFilters) {
  auto data = readProductMovements(kAnswer);
  auto counts = countKinds(data.movements);
  // all equals the four rows; the kinds split 2, 1 and 1.
  EXPECT_EQ(counts.all, 4u);
  EXPECT_EQ(counts.sales, 2u);
  EXPECT_EQ(counts.purchases, 1u);
  EXPECT_EQ(counts.returns, 1u);

  // Each case gives the filter text, the search text and the document numbers expected in order.
  // "cualquiera" names no kind and shows all, the accented "DEVOLUCIÓN" acts like the plain one,
  // padded search text is trimmed, and "Sede Principal" finds nothing because the location is not
  // searched.
  struct Case {
    const char* filter;
    const char* text;
    std::vector<std::string> shown;
  } cases[] = {
      {"", "", {"B001-00000031", "F001-00000456", "BC01-00000002", ""}},
      {"VENTA", "", {"B001-00000031", ""}},
      {"COMPRA", "", {"F001-00000456"}},
      {"DEVOLUCION", "", {"BC01-00000002"}},
      {"DEVOLUCIÓN", "", {"BC01-00000002"}},
      {"cualquiera", "", {"B001-00000031", "F001-00000456", "BC01-00000002", ""}},
      {"", "b001", {"B001-00000031"}},         // the document number, case ignored
      {"", "quispe", {"B001-00000031"}},       // the entity's name
      {"", "josé luis", {"BC01-00000002"}},    // accented capitals fold too
      {"", "20999543210", {"F001-00000456"}},  // the entity's document
      {"", "factura", {"F001-00000456"}},      // the document type
      {"", "  boleta ", {"B001-00000031"}},
      {"COMPRA", "boleta", {}},    // both filters at once
      {"", "Sede Principal", {}},  // the branch is not searched
  };
  // The filter text goes through kindFilterOf, so unknown and accented spellings are exercised
  // too.
  for (const auto& c : cases)
    EXPECT_EQ(numbers(shownMovements(data.movements, kindFilterOf(c.filter), c.text)), c.shown)
        << c.filter << " / " << c.text;
}

TEST(MovementsView, FooterNamesTheTypeFilter) {
  // Counts are printed as given, even 0 of 0.
  EXPECT_EQ(footerText(4, 4, KindFilter::All), "Mostrando 4 de 4 movimientos");
  EXPECT_EQ(footerText(2, 4, KindFilter::Sales), "Mostrando 2 de 4 movimientos (Filtro: Solo Ventas)");
  EXPECT_EQ(footerText(1, 4, KindFilter::Purchases), "Mostrando 1 de 4 movimientos (Filtro: Solo Compras)");
  EXPECT_EQ(footerText(0, 0, KindFilter::Returns), "Mostrando 0 de 0 movimientos (Filtro: Devoluciones)");
  // Every filter's value parses back to the same filter, All through "".
  for (auto f : {KindFilter::All, KindFilter::Sales, KindFilter::Purchases, KindFilter::Returns})
    EXPECT_EQ(kindFilterOf(kindFilterValue(f)), f);
}

TEST(MovementsView, QuantitiesCarryTheKindsSign) {
  // Each case gives the type, the service's quantity, the expected signed text and the export
  // value. A negative sale still shows one minus, 2.005 shows rounded but exports unrounded, and
  // the unknown "AJUSTE" takes a plus.
  struct Case {
    const char* tipo;
    const char* quantity;
    const char* shown;
    const char* value;
  } cases[] = {
      {"VENTA", "1.500", "-1.5", "-1.5"},    {"VENTA", "-2", "-2", "-2"},
      {"COMPRA", "12.000", "+12", "12"},     {"DEVOLUCION", "0.333", "+0.33", "0.333"},
      {"COMPRA", "2.005", "+2.01", "2.005"}, {"AJUSTE", "3", "+3", "3"},
  };
  for (const auto& c : cases) {
    Movement m;
    m.tipo = c.tipo;
    m.kind = movementKindOf(c.tipo);
    // abs mirrors readProductMovements, which stores quantities without sign.
    m.quantity = dec(c.quantity).abs();
    EXPECT_EQ(signedQuantity(m), c.shown) << c.tipo << " " << c.quantity;
    EXPECT_EQ(signedQuantityValue(m), dec(c.value)) << c.tipo << " " << c.quantity;
  }
  Movement other;
  other.tipo = "AJUSTE";
  EXPECT_EQ(kindLabel(other), "AJUSTE");
  // kindLabel follows the kind, not tipo: with the kind set to Return, the "AJUSTE" text is
  // ignored.
  other.kind = MovementKind::Return;
  EXPECT_EQ(kindLabel(other), "DEVOLUCIÓN");
}

TEST(MovementsView, EmptyFieldsReadAsTheirDefaults) {
  auto data = readProductMovements(kAnswer);
  // The last sample row has a blank type, number and entity, and no "estado" member at all.
  const auto& blankSale = data.movements[3];
  EXPECT_EQ(documentTypeText(blankSale), "Venta");
  EXPECT_EQ(entityText(blankSale), "Cliente varios");
  EXPECT_EQ(stateText(blankSale), "OK");
  // A default Movement has every text empty, so only the kind picks the purchase defaults.
  Movement blankPurchase;
  blankPurchase.kind = MovementKind::Purchase;
  EXPECT_EQ(documentTypeText(blankPurchase), "Documento");
  EXPECT_EQ(entityText(blankPurchase), "Proveedor");
  // A state the service sends is kept as it is.
  EXPECT_EQ(stateText(data.movements[2]), "ANULADO");
  EXPECT_EQ(entityText(data.movements[0]), "María Elena Quispe Huamán");
}

TEST(MovementsView, StockReadsOutOrLowAgainstTheAlert) {
  MovementProduct p;
  p.unit = "KGM";
  // Exactly at the alert is Low, 5.01 over 5 is Ok, and no alert behaves like 5. A negative stock
  // reads "Agotado (0)", and an alert of 0 leaves 0.5 Ok.
  struct Case {
    const char* stock;
    const char* alert;  // nullptr: the product has none
    const char* text;
    StockTone tone;
  } cases[] = {
      {"0", "5", "Agotado (0)", StockTone::Out}, {"-3", "5", "Agotado (0)", StockTone::Out},
      {"5", "5", "5 KGM", StockTone::Low},       {"5.01", "5", "5.01 KGM", StockTone::Ok},
      {"5", nullptr, "5 KGM", StockTone::Low},   {"5.5", nullptr, "5.5 KGM", StockTone::Ok},
      {"12", "20", "12 KGM", StockTone::Low},    {"0.5", "0", "0.5 KGM", StockTone::Ok},
  };
  for (const auto& c : cases) {
    // Set on every round so one case's alert does not carry into the next.
    p.alert = c.alert ? std::optional(dec(c.alert)) : std::nullopt;
    auto label = stockLabel(dec(c.stock), p);
    EXPECT_EQ(label.text, c.text) << c.stock;
    EXPECT_EQ(label.tone, c.tone) << c.stock;
  }
  // An empty unit code falls back to "und".
  p.unit = "";
  EXPECT_EQ(stockLabel(dec("3"), p).text, "3 und");
}

TEST(MovementsView, ExportFileNameReplacesEveryOtherCharacterOnce) {
  // "é" and "ñ" take one underscore each, as do the four-byte character, the stray byte and the
  // cut "\xc3". An empty name leaves two underscores between the parts.
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"Café 1/2 kg", "Movimientos_Caf__1_2_kg_2025-01-15.xlsx"},
      {"Aceite_vegetal-1L", "Movimientos_Aceite_vegetal-1L_2025-01-15.xlsx"},
      {"Niño 🎁 ñ", "Movimientos_Ni_o_____2025-01-15.xlsx"},  // 4-byte and 2-byte characters: one each
      {"", "Movimientos__2025-01-15.xlsx"},
      {"a\xff"
       "b",
       "Movimientos_a_b_2025-01-15.xlsx"},        // a stray byte is one character too
      {"\xc3", "Movimientos___2025-01-15.xlsx"},  // a cut sequence
  };
  for (const auto& c : cases) EXPECT_EQ(exportFileName(c.name, "2025-01-15"), c.file) << c.name;
}

TEST(MovementsView, DatesShowInLima) {
  // Lima is five hours behind UTC in these cases, so 16:05Z shows 11:05, and 03:30Z on 1 January
  // shows 22:30 on 31 December. A -05:00 offset is already Lima time, and fractions of a second
  // are dropped. An impossible date, a word and empty text come back unchanged.
  struct Case {
    const char* text;
    const char* dateTime;
    const char* date;
  } cases[] = {
      {"2025-01-15T16:05:00Z", "15/01/2025 11:05", "15/01/2025"},
      {"2025-01-01T03:30:00Z", "31/12/2024 22:30", "31/12/2024"},  // the day before in Lima
      {"2025-01-15T16:05:00.123Z", "15/01/2025 11:05", "15/01/2025"},
      {"2025-01-15T11:05:00-05:00", "15/01/2025 11:05", "15/01/2025"},
      {"2025-01-15 09:15:00", "15/01/2025 09:15", "15/01/2025"},  // no zone: as written
      {"2025-01-15", "15/01/2025", "15/01/2025"},
      {"2025-02-30", "2025-02-30", "2025-02-30"},
      {"ayer", "ayer", "ayer"},
      {"", "", ""},
  };
  // Each text goes through both functions, whose days must agree.
  for (const auto& c : cases) {
    EXPECT_EQ(displayDateTime(c.text), c.dateTime) << c.text;
    EXPECT_EQ(displayDate(c.text), c.date) << c.text;
  }
}

}  // namespace qm::catalog
