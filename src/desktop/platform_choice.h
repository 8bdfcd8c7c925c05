// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which Qt platform plugin the program asks for before its QApplication
// exists. On a Wayland session with XWayland (DISPLAY set) the program runs
// as an X client: only there do the window manager's stay-on-top, the
// stored position and staying off the taskbar work. A platform the user
// chose (QT_QPA_PLATFORM) always wins, and without DISPLAY Qt chooses.

namespace vorn {

// The platform to set from the two variables' values (null when unset):
// "xcb", or null to leave Qt's own choice.
const char* PlatformToRequest(const char* display, const char* qpaPlatform);

// Sets QT_QPA_PLATFORM from the process environment as above.
void ChooseQtPlatform();

}  // namespace vorn
