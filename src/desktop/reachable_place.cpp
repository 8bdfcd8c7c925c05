// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/reachable_place.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vorn {

namespace {

int64_t Area(const QRect& r) {
  return r.isEmpty() ? 0 : int64_t{r.width()} * r.height();
}

// Squared distance between two rectangles; 0 when they touch or overlap.
int64_t Gap(const QRect& a, const QRect& b) {
  const int64_t dx =
      std::max<int64_t>({0, int64_t{b.left()} - a.right() - 1, int64_t{a.left()} - b.right() - 1});
  const int64_t dy =
      std::max<int64_t>({0, int64_t{b.top()} - a.bottom() - 1, int64_t{a.top()} - b.bottom() - 1});
  return dx * dx + dy * dy;
}

// The screen nearest to the window: the one it overlaps most, else the one
// at the least distance; the first of equals.
const QRect& Nearest(const QRect& window, const QList<QRect>& screens) {
  const QRect* best = &screens.front();
  int64_t bestOverlap = -1;
  int64_t bestGap = std::numeric_limits<int64_t>::max();
  for (const QRect& s : screens) {
    const int64_t overlap = Area(window.intersected(s));
    const int64_t gap = Gap(window, s);
    if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && gap < bestGap)) {
      best = &s;
      bestOverlap = overlap;
      bestGap = gap;
    }
  }
  return *best;
}

int Clamp(int value, int low, int high) {
  return high < low ? low : std::clamp(value, low, high);
}

}  // namespace

QPoint ReachablePlace(const QRect& window, const QRect& handle, const QList<QRect>& screens) {
  if (screens.isEmpty() || handle.isEmpty()) return window.topLeft();
  const QRect onDesktop = handle.translated(window.topLeft());
  // Screens side by side may share the handle between them.
  int64_t covered = 0;
  for (const QRect& s : screens) covered += Area(onDesktop.intersected(s));
  if (covered >= Area(onDesktop)) return window.topLeft();
  const QRect& s = Nearest(window, screens);
  const int left = Clamp(onDesktop.left(), s.left(), s.right() + 1 - onDesktop.width());
  const int top = Clamp(onDesktop.top(), s.top(), s.bottom() + 1 - onDesktop.height());
  return window.topLeft() + QPoint(left - onDesktop.left(), top - onDesktop.top());
}

}  // namespace vorn
