// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a window stored out of reach opens: a window is moved only when it
// would open with the handle it is dragged by (a small rectangle of it)
// not wholly on the screens, for instance stored on a monitor that is
// gone; it then goes the shortest way to where that handle shows whole on
// the screen nearest to the stored place.

#include <QList>
#include <QPoint>
#include <QRect>

namespace vorn {

// The outer top-left for a window stored at `window` (outer rectangle)
// whose handle is `handle` (relative to the window's top-left), on the
// screens `screens` (their rectangles in one desktop coordinate space).
// window.topLeft() when the handle is covered by the screens, or when there
// are none.
QPoint ReachablePlace(const QRect& window, const QRect& handle, const QList<QRect>& screens);

}  // namespace vorn
