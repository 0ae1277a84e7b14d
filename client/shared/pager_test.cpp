/*
 * Tests the pager against a table of cases. Each case gives a row total, a requested page and a
 * requested size, and states the page, size, page count, first and last row, and button row that
 * `makePager` should produce. The loop also checks `hasPrev`, `hasNext` and `offsetOf`, which it
 * derives from the expected page. The other tests cover the gap items, totals near INT_MAX,
 * `clampPageSize`, and a size list other than the default.
 */
#include "client/shared/pager.hpp"

#include <array>
#include <climits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace qm {

// Readable failures for item comparisons.
void PrintTo(const PagerItem& item, std::ostream* os) {
  *os << (item.kind == PagerItem::Gap ? "gap" : "page " + std::to_string(item.page))
      << (item.current ? " (current)" : "");
}

namespace {

// "1 … 4 5 [6] 7 8 … 20"
std::string render(const Pager& p) {
  // Items are joined by single spaces: a gap shows as "…" and the current page in brackets.
  std::string out;
  for (const auto& item : p.items) {
    if (!out.empty()) out += ' ';
    if (item.kind == PagerItem::Gap) {
      out += "…";
    } else if (item.current) {
      out += "[" + std::to_string(item.page) + "]";
    } else {
      out += std::to_string(item.page);
    }
  }
  return out;
}

// The inputs come first, then the expected values. `expFirst` and `expLast` are 1-based row
// numbers of the shown page, and both are 0 when there are no rows.
struct PagerCase {
  int total, page, size;
  int expPage, expSize, expPages, expFirst, expLast;
  const char* items;
};

// Worked case {200, 6, 10}: 200 rows at 10 per page give 20 pages, and page 6 covers rows
// (6-1)*10+1 = 51 to 6*10 = 60.
TEST(Pager, PagesRowsAndButtons) {
  const PagerCase cases[] = {
      {200, 6, 10, 6, 10, 20, 51, 60, "1 … 4 5 [6] 7 8 … 20"},
      {200, 1, 10, 1, 10, 20, 1, 10, "[1] 2 3 … 20"},
      {200, 20, 10, 20, 10, 20, 191, 200, "1 … 18 19 [20]"},
      {200, 4, 10, 4, 10, 20, 31, 40, "1 2 3 [4] 5 6 … 20"},
      {200, 5, 10, 5, 10, 20, 41, 50, "1 … 3 4 [5] 6 7 … 20"},
      {200, 17, 10, 17, 10, 20, 161, 170, "1 … 15 16 [17] 18 19 20"},
      {50, 3, 10, 3, 10, 5, 21, 30, "1 2 [3] 4 5"},
      {95, 10, 10, 10, 10, 10, 91, 95, "1 … 8 9 [10]"},
      {10, 1, 10, 1, 10, 1, 1, 10, "[1]"},
      {11, 2, 10, 2, 10, 2, 11, 11, "1 [2]"},
      {1000, 3, 25, 3, 25, 40, 51, 75, "1 2 [3] 4 5 … 40"},
      {1000, 2, 100, 2, 100, 10, 101, 200, "1 [2] 3 4 … 10"},
      // Page beyond either end is clamped.
      {200, 99, 10, 20, 10, 20, 191, 200, "1 … 18 19 [20]"},
      {200, 0, 10, 1, 10, 20, 1, 10, "[1] 2 3 … 20"},
      {200, -5, 10, 1, 10, 20, 1, 10, "[1] 2 3 … 20"},
      // Sizes outside 10/25/50/100 fall back to 10.
      {200, 2, 33, 2, 10, 20, 11, 20, "1 [2] 3 4 … 20"},
      {200, 2, 0, 2, 10, 20, 11, 20, "1 [2] 3 4 … 20"},
      // No rows: one page, nothing shown.
      {0, 1, 10, 1, 10, 1, 0, 0, "[1]"},
      {0, 7, 50, 1, 50, 1, 0, 0, "[1]"},
      {-3, 1, 10, 1, 10, 1, 0, 0, "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << " rows, page " << c.page << ", size " << c.size);
    Pager p = makePager(c.total, c.page, c.size);
    EXPECT_EQ(p.page, c.expPage);
    EXPECT_EQ(p.pageSize, c.expSize);
    EXPECT_EQ(p.pages, c.expPages);
    EXPECT_EQ(p.first, c.expFirst);
    EXPECT_EQ(p.last, c.expLast);
    EXPECT_EQ(p.hasPrev, c.expPage > 1);
    EXPECT_EQ(p.hasNext, c.expPage < c.expPages);
    EXPECT_EQ(render(p), c.items);
    // The offset is the zero-based row where the page starts: page 6 at size 10 gives 50. With no
    // rows the page is 1, so the offset is 0.
    EXPECT_EQ(offsetOf(p), (c.expPage - 1) * c.expSize);
  }
}

TEST(Pager, GapsAreMarkedAsSuch) {
  Pager p = makePager(200, 6, 10);
  // The nine items of "1 … 4 5 [6] 7 8 … 20" put gaps at indexes 1 and 7 and page 6 at index 4. A
  // gap carries page 0 and is never current.
  ASSERT_EQ(p.items.size(), 9u);
  EXPECT_EQ(p.items[1], (PagerItem{PagerItem::Gap, 0, false}));
  EXPECT_EQ(p.items[4], (PagerItem{PagerItem::Page, 6, true}));
  EXPECT_EQ(p.items[7], (PagerItem{PagerItem::Gap, 0, false}));
  EXPECT_EQ(p.total, 200);
}

// INT_MAX rows at 10 per page round up to 214748365 pages, and the last page's first row is
// (214748365-1)*10+1 = 2147483641. Its last row must be capped at INT_MAX, because page*size would
// be 2147483650, which does not fit in an int.
TEST(Pager, HugeTotalsDoNotOverflow) {
  Pager p = makePager(INT_MAX, INT_MAX, 10);
  EXPECT_EQ(p.pages, 214748365);
  EXPECT_EQ(p.page, 214748365);
  EXPECT_EQ(p.last, INT_MAX);
  EXPECT_EQ(p.first, 2147483641);
  EXPECT_EQ(render(p), "1 … 214748363 214748364 [214748365]");
}

// The second argument is the fallback, and it is honoured only when it is itself one of the
// allowed sizes; otherwise the result is 10.
TEST(Pager, ClampPageSize) {
  EXPECT_EQ(clampPageSize(10), 10);
  EXPECT_EQ(clampPageSize(25), 25);
  EXPECT_EQ(clampPageSize(50), 50);
  EXPECT_EQ(clampPageSize(100), 100);
  EXPECT_EQ(clampPageSize(20), 10);
  EXPECT_EQ(clampPageSize(0), 10);
  EXPECT_EQ(clampPageSize(-25), 10);
  EXPECT_EQ(clampPageSize(20, 25), 25);
  EXPECT_EQ(clampPageSize(20, 7), 10);  // a fallback outside the list is not trusted
}

// With the list {20, 50, 100}, a fallback of 10 is not allowed, so the first entry, 20, is used. A
// requested 25 also becomes 20.
TEST(Pager, OtherSizeLists) {
  constexpr std::array<int, 3> sizes{20, 50, 100};
  EXPECT_EQ(clampPageSize(20, 20, sizes), 20);
  EXPECT_EQ(clampPageSize(10, 50, sizes), 50);
  EXPECT_EQ(clampPageSize(10, 10, sizes), 20);

  // 100 rows at 20 per page give 5 pages, and page 2 covers rows 21 to 40. Five pages are few
  // enough that every button shows, with no gap.
  Pager p = makePager(100, 2, 20, sizes);
  EXPECT_EQ(p.pageSize, 20);
  EXPECT_EQ(p.pages, 5);
  EXPECT_EQ(p.first, 21);
  EXPECT_EQ(render(p), "1 [2] 3 4 5");
  EXPECT_EQ(makePager(100, 1, 25, sizes).pageSize, 20);
}

}  // namespace
}  // namespace qm
