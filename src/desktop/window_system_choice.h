// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/window_system.h"

namespace vorn {

// The window system the program runs on, chosen once, at the first call,
// by the Qt platform it started with (platform_choice.h): call only once
// the QGuiApplication exists.
IWindowSystem& WindowSystem();

// Called once the program's own state is written and freed, before the
// QApplication goes: where the window system's teardown may hang, ends the
// process here with rc (a sanitized build first looks for leaks, as it
// would at a normal exit); otherwise returns.
void EndHereIfTeardownMayHang(int rc);

// Tests stand in for the window system; nullptr is the chosen one again.
void SetWindowSystemOverride(IWindowSystem* system);

}  // namespace vorn
