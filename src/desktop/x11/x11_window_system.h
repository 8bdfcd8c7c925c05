// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace vorn {

class IWindowSystem;

// The window system of an X11 session (Qt's "xcb" platform): states and
// moves through the window manager by EWMH client messages.
std::unique_ptr<IWindowSystem> MakeX11WindowSystem();

}  // namespace vorn
