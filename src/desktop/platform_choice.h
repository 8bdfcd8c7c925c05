// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which Qt platform plugin the program asks for before its QApplication
// exists. On a Wayland session with XWayland (DISPLAY set) the program runs
// as an X client: only there do the window manager's stay-on-top, the
// stored position and staying off the taskbar work. A platform the user
// chose (QT_QPA_PLATFORM) always wins, and without DISPLAY Qt chooses.

#include <optional>
#include <string>

namespace vorn {

// The platform to set from the two variables' values (null when unset):
// "xcb", or null to leave Qt's own choice.
const char* PlatformToRequest(const char* display, const char* qpaPlatform);

// Where no platform can start (no X11 display, no Wayland socket and no
// other plugin chosen) Qt would abort: the one line that says so instead,
// naming the variables looked at and their values; nullopt when one can.
std::optional<std::string> NoSessionMessage(const char* display, const char* waylandDisplay,
                                            const char* qpaPlatform);

// Sets QT_QPA_PLATFORM from the process environment as above; false, with
// NoSessionMessage() on standard error, when there is no session to run in.
bool ChooseQtPlatform();

}  // namespace vorn
