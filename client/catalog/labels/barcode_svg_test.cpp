#include "client/catalog/labels/barcode_svg.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace qm::catalog {

namespace {

struct Bar {
  double x, width, height;
  bool operator==(const Bar&) const = default;
};

// The black bars of an SVG, left to right.
std::vector<Bar> barsOf(const std::string& svg) {
  std::vector<Bar> bars;
  std::regex rect(R"re(<rect x="([0-9.]+)" y="0" width="([0-9.]+)" height="([0-9.]+)" fill="#000"/>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it)
    bars.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
  return bars;
}

double attribute(const std::string& svg, const std::string& name) {
  std::smatch m;
  return std::regex_search(svg, m, std::regex("<svg[^>]* " + name + "=\"([0-9.]+)\"")) ? std::stod(m[1]) : -1;
}

}  // namespace

TEST(LabelBarcode, DataFallsBackToTheCodeThenTenZeros) {
  struct Case {
    const char* barcode;
    const char* code;
    const char* data;
  } cases[] = {
      {"7759991000126", "P0001", "7759991000126"},
      {"", "P0001", "P0001"},
      {"   ", " P0001 ", "P0001"},
      {"", "", "0000000000"},
      {" ", "  ", "0000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(labelBarcodeData(c.barcode, c.code), c.data) << c.barcode << "/" << c.code;
}

TEST(LabelBarcode, BarsAreRectanglesOfTheChosenSize) {
  auto svg = code128Svg("7759991000126");
  ASSERT_TRUE(svg) << svg.error();
  EXPECT_TRUE(svg->starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_TRUE(svg->ends_with("</svg>"));
  auto bars = barsOf(*svg);
  ASSERT_GT(bars.size(), 10u);
  // CODE-128 starts with a 2-module bar; the narrowest bar is one module of 1.2 px.
  EXPECT_DOUBLE_EQ(bars[0].width, 2.4);
  double narrowest = bars[0].width;
  for (const auto& b : bars) {
    narrowest = std::min(narrowest, b.width);
    EXPECT_EQ(b.height, 30);
  }
  EXPECT_DOUBLE_EQ(narrowest, 1.2);
  // The bars sit inside the image, between the quiet zones.
  EXPECT_GE(bars.front().x, 12);
  EXPECT_LE(bars.back().x + bars.back().width, attribute(*svg, "width") - 12 + 0.01);
  EXPECT_NE(svg->find(">7759991000126</text>"), std::string::npos);
  EXPECT_NE(svg->find("font-size=\"10\""), std::string::npos);
  EXPECT_EQ(attribute(*svg, "height"), 44);  // 30 px of bars and the digits' line

  auto low = code128Svg("7759991000126", {1.2, 20, false, 10});
  ASSERT_TRUE(low);
  EXPECT_EQ(low->find("<text"), std::string::npos);
  EXPECT_EQ(attribute(*low, "height"), 20);
  EXPECT_EQ(barsOf(*low).front().height, 20);
  EXPECT_EQ(barsOf(*low).size(), bars.size());
}

TEST(LabelBarcode, DifferentDataGiveDifferentBars) {
  auto a = code128Svg("P0001"), b = code128Svg("P0002"), again = code128Svg("P0001");
  ASSERT_TRUE(a && b && again);
  EXPECT_NE(barsOf(*a), barsOf(*b));
  EXPECT_EQ(barsOf(*a), barsOf(*again));
  auto zeros = code128Svg(labelBarcodeData("", ""));
  ASSERT_TRUE(zeros);
  EXPECT_NE(zeros->find(">0000000000</text>"), std::string::npos);
}

TEST(LabelBarcode, BadInputIsRefusedWithoutCrashing) {
  const std::string cases[] = {
      "",                     // nothing to draw
      "日本",                 // outside ISO 8859-1
      std::string(161, '7'),  // longer than a symbol holds
      std::string(100000, 'A'),
      "\xff\xfe",  // not UTF-8
  };
  for (const auto& data : cases) {
    auto svg = code128Svg(data);
    EXPECT_FALSE(svg) << data.substr(0, 20);
    if (!svg) {
      EXPECT_FALSE(svg.error().empty());
    }
  }
  EXPECT_FALSE(code128Svg("123", {0, 30, true, 10}));
  // Text that HTML would read as markup is written as text.
  auto markup = code128Svg("<a&\"b>");
  ASSERT_TRUE(markup) << markup.error();
  EXPECT_NE(markup->find(">&lt;a&amp;&quot;b&gt;</text>"), std::string::npos);
  EXPECT_EQ(markup->find("<a&"), std::string::npos);
  // Latin letters with accents are in CODE-128's reach.
  EXPECT_TRUE(code128Svg("Café-Ñ"));
}

}  // namespace qm::catalog
