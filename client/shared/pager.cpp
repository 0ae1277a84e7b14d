/*
 * Builds the paging state for a table footer: makePager picks an allowed page size, counts pages,
 * clamps the page, works out the 1-based row range and lists the page buttons. offsetOf uses the
 * same page and pageSize, so the rows skipped match the range shown.
 */
#include "client/shared/pager.hpp"

#include <algorithm>

namespace qm {
namespace {

bool isAllowed(int size, std::span<const int> sizes) {
  return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

constexpr int kNeighbours = 2;

}  // namespace

int clampPageSize(int requested, int fallback, std::span<const int> sizes) {
  if (isAllowed(requested, sizes)) return requested;
  // An empty size list takes the fallback as it is; otherwise a fallback outside the list gives
  // way to the first size.
  if (isAllowed(fallback, sizes) || sizes.empty()) return fallback;
  return sizes.front();
}

Pager makePager(int total, int page, int pageSize, std::span<const int> sizes) {
  Pager p;
  p.pageSize = clampPageSize(pageSize, sizes.empty() ? 10 : sizes.front(), sizes);
  if (p.pageSize <= 0) p.pageSize = 10;  // only reachable with a bad size list
  p.total = std::max(0, total);
  // Ceiling division: 21 rows at 10 per page give 2 + 1 = 3 pages, and 0 rows still give 1.
  p.pages = std::max(1, p.total / p.pageSize + (p.total % p.pageSize != 0 ? 1 : 0));
  p.page = std::clamp(page, 1, p.pages);
  if (p.total > 0) {
    p.first = offsetOf(p) + 1;
    // Computed in 64 bits so page × pageSize cannot overflow int; the last page stops at total,
    // e.g. rows 21 to 21 of 21.
    p.last = static_cast<int>(std::min<long long>(p.total, 1LL * p.page * p.pageSize));
  }
  p.hasPrev = p.page > 1;
  p.hasNext = p.page < p.pages;

  // Only the candidates are visited, so a huge page count costs nothing.
  std::vector<int> shown{1};
  // Page 1 is already in shown, so the window starts at 2 or later: page 6 of 20 gives 1, 4 to 8,
  // then 20.
  for (int n = std::max(2, p.page - kNeighbours); n <= std::min(p.pages, p.page + kNeighbours); ++n) {
    shown.push_back(n);
  }
  // With a single page the window is empty and shown already ends at 1, so it is not added twice.
  if (shown.back() != p.pages) shown.push_back(p.pages);

  int previous = 0;
  for (int n : shown) {
    // A gap goes in only where numbers are skipped, so 1 2 3 gets none while 1 then 4 gets one.
    if (previous != 0 && n > previous + 1) p.items.push_back({PagerItem::Gap, 0, false});
    p.items.push_back({PagerItem::Page, n, n == p.page});
    previous = n;
  }
  return p;
}

int offsetOf(const Pager& pager) {
  return (pager.page - 1) * pager.pageSize;
}

}  // namespace qm
