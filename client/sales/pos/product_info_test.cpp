/*
 * Table-driven tests for price merging, the reduction text, the /product_branches reader, the memo
 * key, the 15 s memo and the other-branches line. Each table row carries a description that goes
 * to SCOPED_TRACE, so a failing row names itself. The memo tests pass a clock that returns a
 * captured time point, so the tests move time by assignment and never sleep.
 */
#include "client/sales/pos/product_info.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qm::sales {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Prices are shown to four decimals, so a 0.0001 difference between listed prices shows up in the
// expectations.
std::vector<std::string> shown(const std::vector<PriceChoice>& prices) {
  std::vector<std::string> out;
  for (const auto& p : prices) out.push_back(p.label + " " + p.price.toString(4));
  return out;
}

// One line per entry with fixed decimals, 3 for qty and 2 for price, so "24.000" and 9.5 read back
// as "24.000" and "9.50".
std::vector<std::string> shown(const std::vector<BranchStock>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    out.push_back(e.locationId + " " + e.locationName + " " + e.qty.toString(3) + " " + e.price.toString(2) + " " +
                  e.currency);
  return out;
}

// A service error used as the loader's failure; the memo only cares that the result is an error.
service::ServiceError failed() {
  service::ServiceError e;
  e.message = "sin respuesta";
  return e;
}

}  // namespace

TEST(ProductPrices, DistinctPricesChooserRowsAndWhenTheChooserOpens) {
  struct Case {
    const char* what;
    json product;
    std::vector<std::string> distinct;
    std::vector<std::string> chooser;
    bool opens;
  };
  // In the 0.0001 row, 10.0001 and 9.9999 sit exactly 0.0001 from 10 and merge into it, while
  // 10.0002 does not. The "abc" row expects an unreadable price to count as 0. The last two rows
  // show where the two lists part: without a normal price distinctPrices drops it, while
  // chooserPrices keeps a 0 row.
  const std::vector<Case> cases = {
      {"normal price only", {{"product_price", "9.50"}}, {"Precio normal 9.5000"}, {"Precio normal 9.5000"}, false},
      {"as the catalog lists it: a minimum, empty alternatives",
       {{"product_price", "9.50"},
        {"precio_min", "9.00"},
        {"precio_2", "0.00"},
        {"precio_3", ""},
        {"precio_4", nullptr}},
       {"Precio normal 9.5000", "Precio mínimo 9.0000"},
       {"Precio normal 9.5000", "Precio mínimo 9.0000"},
       true},
      {"the minimum under its other names; the first above 0 counts",
       {{"product_price", 10}, {"precio_min", "0"}, {"min_price", ""}, {"price_min", 8.5}, {"precio_minimo", "7"}},
       {"Precio normal 10.0000", "Precio mínimo 8.5000"},
       {"Precio normal 10.0000", "Precio mínimo 8.5000"},
       true},
      {"precio_minimo alone",
       {{"product_price", "10"}, {"precio_minimo", "7"}},
       {"Precio normal 10.0000", "Precio mínimo 7.0000"},
       {"Precio normal 10.0000", "Precio mínimo 7.0000"},
       true},
      {"within 0.0001 of a listed price is the same price; just beyond it is not",
       {{"product_price", "10"}, {"precio_2", "10.0001"}, {"precio_3", "9.9999"}, {"precio_4", "10.0002"}},
       {"Precio normal 10.0000", "Precio 4 10.0002"},
       {"Precio normal 10.0000", "Precio 4 10.0002"},
       true},
      {"alternatives equal to the normal price do not open the chooser",
       {{"product_price", "5.00"}, {"precio_min", "5"}, {"precio_2", "5.00005"}},
       {"Precio normal 5.0000"},
       {"Precio normal 5.0000"},
       false},
      {"alternatives repeated among themselves are listed once, in order",
       {{"product_price", "12"}, {"precio_min", "10"}, {"precio_2", "11"}, {"precio_3", "10.00"}, {"precio_4", "14"}},
       {"Precio normal 12.0000", "Precio mínimo 10.0000", "Precio 2 11.0000", "Precio 4 14.0000"},
       {"Precio normal 12.0000", "Precio mínimo 10.0000", "Precio 2 11.0000", "Precio 4 14.0000"},
       true},
      {"`price` when there is no product_price",
       {{"price", "3.20"}, {"precio_3", "3.00"}},
       {"Precio normal 3.2000", "Precio 3 3.0000"},
       {"Precio normal 3.2000", "Precio 3 3.0000"},
       true},
      {"zero and negative alternatives are no prices",
       {{"product_price", "4"}, {"precio_min", "-1"}, {"precio_2", 0}, {"precio_3", "abc"}},
       {"Precio normal 4.0000"},
       {"Precio normal 4.0000"},
       false},
      {"without a normal price the chooser still offers it first",
       {{"product_price", "0.00"}, {"precio_2", "5"}},
       {"Precio 2 5.0000"},
       {"Precio normal 0.0000", "Precio 2 5.0000"},
       true},
      {"not a product", json("texto"), {}, {"Precio normal 0.0000"}, false},
  };
  // Every case checks all three functions on the same product.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(distinctPrices(c.product)), c.distinct);
    EXPECT_EQ(shown(chooserPrices(c.product)), c.chooser);
    EXPECT_EQ(needsPriceChooser(c.product), c.opens);
  }
}

TEST(ProductPrices, ReductionAgainstTheNormalPrice) {
  struct Case {
    const char* price;
    const char* normal;
    const char* text;
  };
  // Expected texts follow (normal - price) × 100 / normal, to one decimal. For example, 1 against
  // 3 gives 66.66…, shown as "-66.7%".
  const std::vector<Case> cases = {
      {"9.00", "9.50", "-5.3%"},  // 5.263…
      {"8", "10", "-20.0%"},
      {"1", "3", "-66.7%"},
      {"39.98", "40", "-0.1%"},       // 0.05 rounds half up
      {"39.99", "40", "-0.0%"},       // 0.025
      {"10.50", "10", "+5.0%"},       // above the normal price
      {"0.0001", "9.50", "-100.0%"},  // 99.99894…
      {"5", "0", ""},                 // nothing to compare with
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.price) + " vs " + c.normal);
    EXPECT_EQ(reductionText(*Decimal::parse(c.price), *Decimal::parse(c.normal)), c.text);
  }
}

TEST(BranchStockLookup, ReadsTheAnswerInItsShapes) {
  // location_id and product_price arrive as numbers here, and the reader turns them into "2" and
  // 9.50.
  const json entry = {{"location_id", 2},
                      {"location_name", "Sede Norte"},
                      {"qty", "24.000"},
                      {"product_price", 9.5},
                      {"product_currency", "PEN"}};
  struct Case {
    const char* what;
    json answer;
    std::vector<std::string> entries;
  };
  // The same entry must come out of data.data, of data and of a bare array. An object without a
  // list, and a null answer, give nothing.
  const std::vector<Case> cases = {
      {"data.data", {{"code", 200}, {"data", {{"data", {entry}}}}}, {"2 Sede Norte 24.000 9.50 PEN"}},
      {"data as the list", {{"data", {entry}}}, {"2 Sede Norte 24.000 9.50 PEN"}},
      {"the list itself", json::array({entry}), {"2 Sede Norte 24.000 9.50 PEN"}},
      {"numbers as numbers, blanks trimmed, missing price and currency",
       json::array({{{"location_id", " 1 "}, {"location_name", "Principal"}, {"qty", 2.5}}}),
       {"1 Principal 2.500 0.00 "}},
      {"an entry without branch is skipped",
       json::array({{{"location_name", "?"}, {"qty", "3"}}, entry}),
       {"2 Sede Norte 24.000 9.50 PEN"}},
      {"no list", {{"code", 200}, {"data", {{"total", 3}}}}, {}},
      {"not JSON", nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(readProductBranches(c.answer)), c.entries);
  }
}

TEST(BranchStockLookup, KeyIsTheBarcodeElseTheCatalogueName) {
  struct Case {
    json a, b;
    bool same;
  };
  // A leading space in the barcode is trimmed, so two names with one barcode share a key. Blank
  // barcodes fall back to the name, names are compared whole, and the prefixes keep a barcode and
  // a name with the same text apart.
  const std::vector<Case> cases = {
      {{{"barcode", "7759991000010"}, {"product_name", "Aceite"}},
       {{"barcode", " 7759991000010"}, {"product_name", "Aceite vegetal"}},
       true},
      {{{"barcode", ""}, {"product_name", "Aceite"}}, {{"barcode", "  "}, {"product_name", "Aceite"}}, true},
      {{{"product_name", "Aceite"}}, {{"product_name", "Aceite - La Cocinera"}}, false},
      {{{"barcode", "Aceite"}}, {{"product_name", "Aceite"}}, false},  // a name never meets a barcode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.dump() + " / " + c.b.dump());
    EXPECT_EQ(branchStockKey(c.a) == branchStockKey(c.b), c.same);
  }
}

TEST(BranchStockLookup, KeptFifteenSecondsPerBranchAndProduct) {
  // Starts an hour after the clock's epoch. The lambda reads `now` by reference, so assigning to
  // it moves the memo's time.
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  BranchStockMemo memo([&] { return now; });
  const std::vector<BranchStock> north{{"2", "Sede Norte", Decimal::fromUnits(24), Decimal(), "PEN"}};
  auto start = now;
  // Stored at `start`; each case below sets its age from that instant.
  memo.keep("1", "barcode:775", north);

  struct Case {
    std::chrono::milliseconds age;
    const char* branch;
    const char* key;
    bool kept;
  };
  // 15000 ms is already stale, because the memo expires at >= kKeepFor. find never removes
  // entries, so the row order does not matter. Branch "2" and key 776 miss because the pair
  // differs.
  const std::vector<Case> cases = {
      {0ms, "1", "barcode:775", true},      {14999ms, "1", "barcode:775", true}, {15000ms, "1", "barcode:775", false},
      {60000ms, "1", "barcode:775", false}, {0ms, "2", "barcode:775", false},  // another branch asks for itself
      {0ms, "1", "barcode:776", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.age.count()) + " ms, branch " + c.branch + ", " + c.key);
    now = start + c.age;
    auto found = memo.find(c.branch, c.key);
    ASSERT_EQ(found.has_value(), c.kept);
    if (found) {
      EXPECT_EQ(shown(*found), shown(north));
    }
  }
}

TEST(BranchStockLookup, AsksTheServiceOncePerFifteenSecondsAndAgainAfterAFailure) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  BranchStockMemo memo([&] { return now; });
  int calls = 0;
  bool fail = true;
  // Counts calls. On success it returns a qty equal to the call number, so a reload shows up as a
  // new quantity.
  auto load = [&]() -> service::Result<std::vector<BranchStock>> {
    ++calls;
    if (fail) return std::unexpected(failed());
    return std::vector<BranchStock>{{"1", "Sede Principal", Decimal::fromUnits(calls), Decimal(), ""}};
  };

  // The first get fails and keeps nothing, so the next get calls the loader again.
  EXPECT_FALSE(memo.get("1", "name:Aceite", load));
  EXPECT_EQ(calls, 1);
  fail = false;
  auto first = memo.get("1", "name:Aceite", load);  // the failure was not kept
  ASSERT_TRUE(first);
  EXPECT_EQ(calls, 2);

  // 10 s later the kept answer comes back without a call.
  now += 10s;
  auto again = memo.get("1", "name:Aceite", load);
  ASSERT_TRUE(again);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(shown(*again), shown(*first));

  now += 5s;  // 15 s after the answer
  // At exactly 15 s the entry is stale, so the third call loads and its qty is 3.
  auto fresh = memo.get("1", "name:Aceite", load);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(fresh->front().qty, Decimal::fromUnits(3));
}

TEST(BranchStockLookup, OtherBranchesWithStock) {
  // Branch 3 has no stock, and branch 4 has no name, so it shows its id.
  const std::vector<BranchStock> entries{{"1", "Sede Principal", Decimal::fromUnits(48), Decimal(), ""},
                                         {"2", "Sede Norte", Decimal::fromUnits(24), Decimal(), ""},
                                         {"3", "Sede Sur", Decimal(), Decimal(), ""},
                                         {"4", "", *Decimal::parse("2.5"), Decimal(), ""}};
  struct Case {
    const char* current;
    const char* text;
  };
  // Current "9" matches none of the branches, so every stocked branch is listed.
  const std::vector<Case> cases = {
      {"1", "Otras sedes: Sede Norte (24), 4 (2.5)"},
      {"2", "Otras sedes: Sede Principal (48), 4 (2.5)"},
      {"9", "Otras sedes: Sede Principal (48), Sede Norte (24), 4 (2.5)"},
  };
  for (const auto& c : cases) EXPECT_EQ(otherBranchesText(entries, c.current), c.text) << c.current;
  // Only the current branch and an empty one remain, so there is nothing to list and no bare
  // label.
  EXPECT_EQ(otherBranchesText({entries[0], entries[2]}, "1"), "");
}

}  // namespace qm::sales
