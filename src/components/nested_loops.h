// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Work that must not run inside a nested event loop: a modal box's exec()
// or a menu's. The code that opened such a loop goes on once it returns,
// with the objects it had; what would free them (closing the main window)
// waits until that code has returned to the main loop.

#include <QObject>
#include <functional>

namespace vorn {

// Whether a modal box or a popup menu is open, or an event loop runs
// inside another.
bool InsideNestedLoop();

// Runs work at once outside a nested loop. Inside one, it ends the open
// popup menus and modal boxes (as Escape or their close button would) and
// runs work from the main loop once their loops have returned; not at all
// when context is gone by then.
void RunWhenUnwound(QObject* context, std::function<void()> work);

}  // namespace vorn
