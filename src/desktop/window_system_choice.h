// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/window_system.h"

namespace vorn {

// The window system the program runs on, chosen once, at the first call,
// by the Qt platform it started with (platform_choice.h): call only once
// the QGuiApplication exists.
IWindowSystem& WindowSystem();

// Tests stand in for the window system; nullptr is the chosen one again.
void SetWindowSystemOverride(IWindowSystem* system);

}  // namespace vorn
