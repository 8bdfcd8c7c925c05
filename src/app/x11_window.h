#pragma once

class QWidget;

namespace vorn {

// The program's only talk with the X server. Everything is a no-op unless the
// platform is "xcb"; the window ids are always taken from the widget's
// current QWindow, since Qt re-creates the native window on some changes.

bool IsX11();

// Adds or removes _NET_WM_STATE_ABOVE by a client message to the root
// window. Send it after every show: a window mapped with the state already
// set stays in the window manager's top layer for good.
void SetAbove(QWidget* window, bool above);

// Writes _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER into the window's
// _NET_WM_STATE property (effective for a window not mapped yet, e.g. in
// showEvent) and also sends the client message (for a mapped window).
void SetSkipTaskbar(QWidget* window, bool skip);

}  // namespace vorn
