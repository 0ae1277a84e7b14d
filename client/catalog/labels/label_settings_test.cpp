/*
 * Checks the label settings through plain values. The dialog's defaults must read back into a
 * valid query. Each bad field must be refused under its own name. Page size and orientation must
 * follow from width, columns and orientation, and the barcode height must switch at 20 mm. The
 * tables feed readLabelSettings with LabelFields that differ from the defaults in one or a few
 * fields.
 */
#include "client/catalog/labels/label_settings.hpp"

#include <gtest/gtest.h>

namespace qm::catalog {

TEST(LabelSettings, DefaultsAreValid) {
  // Default LabelFields hold the dialog's opening values, so they must pass unchanged and give the
  // full query with every check box at 1.
  auto s = readLabelSettings(LabelFields{});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->quantity, 1);
  EXPECT_EQ(s->columns, 1);
  EXPECT_EQ(millimetres(s->width), "50");
  EXPECT_EQ(millimetres(s->height), "25");
  EXPECT_EQ(s->orientation, "landscape");
  EXPECT_EQ(labelQuery(*s), "cantidad=1&columnas=1&ancho=50&alto=25&orientacion=landscape&nombre=1&codigo=1&precio=1");
}

TEST(LabelSettings, RefusesEachBadSettingWithItsField) {
  struct Case {
    LabelFields fields;
    const char* field;  // "" when the settings are fine
  };
  // Builds default fields with one change applied, so each case below differs from a valid set in
  // a single field.
  auto with = [](auto change) {
    LabelFields f;
    change(f);
    return f;
  };
  // An empty field name means accepted. " 7 " passes because it is trimmed. The twenty-digit
  // quantity fails on the six-digit limit before any parse. "1e3" shows an exponent is not read as
  // a height.
  Case cases[] = {
      {with([](LabelFields& f) { f.quantity = "1000"; }), ""},
      {with([](LabelFields& f) { f.quantity = " 7 "; }), ""},
      {with([](LabelFields& f) { f.quantity = "0"; }), "cantidad"},
      {with([](LabelFields& f) { f.quantity = "1001"; }), "cantidad"},
      {with([](LabelFields& f) { f.quantity = "-1"; }), "cantidad"},
      {with([](LabelFields& f) { f.quantity = "2.5"; }), "cantidad"},
      {with([](LabelFields& f) { f.quantity = ""; }), "cantidad"},
      {with([](LabelFields& f) { f.quantity = "99999999999999999999"; }), "cantidad"},
      {with([](LabelFields& f) { f.columns = "3"; }), ""},
      {with([](LabelFields& f) { f.columns = "4"; }), "columnas"},
      {with([](LabelFields& f) { f.columns = "0"; }), "columnas"},
      {with([](LabelFields& f) { f.columns = "12"; }), "columnas"},
      {with([](LabelFields& f) { f.width = "50.5"; }), ""},
      {with([](LabelFields& f) { f.width = "0"; }), "ancho"},
      {with([](LabelFields& f) { f.width = "-50"; }), "ancho"},
      {with([](LabelFields& f) { f.width = "abc"; }), "ancho"},
      {with([](LabelFields& f) { f.width = ""; }), "ancho"},
      {with([](LabelFields& f) { f.height = "0.0"; }), "alto"},
      {with([](LabelFields& f) { f.height = "1e3"; }), "alto"},
      {with([](LabelFields& f) { f.orientation = "auto"; }), ""},
      {with([](LabelFields& f) { f.orientation = "sideways"; }), "orientacion"},
  };
  for (const auto& c : cases) {
    auto s = readLabelSettings(c.fields);
    // With an empty name the settings must be accepted. Otherwise the refusal must name exactly
    // that field and carry a message.
    if (*c.field == '\0') {
      EXPECT_TRUE(s) << c.fields.quantity << " " << c.fields.columns << " " << c.fields.width << " " << c.fields.height;
    } else {
      ASSERT_FALSE(s) << c.field;
      EXPECT_EQ(s.error().field, c.field);
      EXPECT_FALSE(s.error().message.empty());
    }
  }
  // Only quantity is wrong here, so the refusal must carry the quantity's message word for word.
  LabelFields many;
  many.quantity = "0";
  auto refused = readLabelSettings(many);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "La cantidad de etiquetas debe ser un número entero entre 1 y 1000");
}

TEST(LabelSettings, PageIsTheRowOfStickersTurnedAsChosen) {
  struct Case {
    const char* width;
    const char* height;
    const char* columns;
    const char* orientation;
    const char* resolved;
    const char* size;
  } cases[] = {
      {"50", "25", "1", "landscape", "landscape", "50mm 25mm"},
      {"50", "25", "2", "landscape", "landscape", "100mm 25mm"},
      {"33.5", "25", "3", "auto", "landscape", "100.5mm 25mm"},
      {"20", "30", "1", "auto", "portrait", "20mm 30mm"},
      {"30", "30", "1", "auto", "landscape", "30mm 30mm"},  // equal sides count as landscape
      {"50", "25", "1", "portrait", "portrait", "25mm 50mm"},
      {"20", "30", "1", "landscape", "landscape", "30mm 20mm"},
  };
  // Traced cases: 33.5 × 3 columns gives a 100.5 mm page. 20 × 30 forced to landscape is written
  // longer side first as "30mm 20mm". 50 × 25 forced to portrait becomes "25mm 50mm". Equal sides
  // under auto resolve to landscape.
  for (const auto& c : cases) {
    LabelFields f;
    f.width = c.width;
    f.height = c.height;
    f.columns = c.columns;
    f.orientation = c.orientation;
    auto s = readLabelSettings(f);
    ASSERT_TRUE(s);
    auto page = labelPage(*s);
    EXPECT_EQ(page.orientation, c.resolved) << c.width << "x" << c.height << " " << c.orientation;
    EXPECT_EQ(page.cssSize(), c.size) << c.width << "x" << c.height << " " << c.orientation;
  }
}

TEST(LabelSettings, BarsAreTallerOnLabelsAboveTwentyMillimetres) {
  struct Case {
    const char* height;
    bool code;
    int bars;
  } cases[] = {{"25", true, 30}, {"20.1", true, 30}, {"20", true, 20}, {"15", false, 20}};
  // 20.1 and 20 sit on either side of the strictly-above-20 mm rule. showCode alone decides
  // whether the digits are drawn. Bar width and font size stay fixed.
  for (const auto& c : cases) {
    LabelFields f;
    f.height = c.height;
    f.showCode = c.code;
    // Dereferenced without a check, because every height in the table is a valid setting.
    auto style = labelBarcodeStyle(*readLabelSettings(f));
    EXPECT_EQ(style.height, c.bars) << c.height;
    EXPECT_EQ(style.showText, c.code);
    EXPECT_DOUBLE_EQ(style.barWidth, 1.2);
    EXPECT_EQ(style.fontSize, 10);
  }
}

}  // namespace qm::catalog
