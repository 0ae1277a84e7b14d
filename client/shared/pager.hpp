#pragma once
// Paging for the shared table footer: which page is shown, which rows, and
// which page buttons (first, last and the neighbours, with gaps between).

#include <array>
#include <span>
#include <vector>

namespace qm {

inline constexpr std::array<int, 4> kPageSizes{10, 25, 50, 100};

// requested when it is one of sizes, else fallback (itself replaced by the
// first of sizes when it is not one of them either).
int clampPageSize(int requested, int fallback = 10, std::span<const int> sizes = kPageSizes);

struct PagerItem {
  enum Kind { Page, Gap };
  Kind kind = Page;
  int page = 0;  // 0 for a gap
  bool current = false;

  friend bool operator==(const PagerItem&, const PagerItem&) = default;
};

struct Pager {
  int page = 1;  // 1-based, within [1, pages]
  int pageSize = 10;
  int total = 0;
  int pages = 1;  // at least 1, even with no rows
  int first = 0;  // 1-based range of rows shown; 0..0 when there are none
  int last = 0;
  bool hasPrev = false;
  bool hasNext = false;
  std::vector<PagerItem> items;  // "1 … 4 5 [6] 7 8 … 20"
};

// pageSize goes through clampPageSize (fallback: the first of sizes); a
// negative total counts as 0 and page is clamped to [1, pages]. The items are
// page 1, the last page and every page within 2 of the current one, with one
// gap wherever numbers are skipped. Screens with another set of sizes (20 per
// page, say) pass their own list.
Pager makePager(int total, int page, int pageSize, std::span<const int> sizes = kPageSizes);

// Rows to skip for the shown page: (page - 1) * pageSize.
int offsetOf(const Pager& pager);

}  // namespace qm
