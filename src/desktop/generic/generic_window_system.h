// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

class QString;

namespace vorn {

class IWindowSystem;

// Any other window system, through Qt alone, for the Qt platform `platform`
// (Wayland, offscreen...): moves through QWindow::startSystemMove() or by
// hand, and no window-manager states.
std::unique_ptr<IWindowSystem> MakeGenericWindowSystem(const QString& platform);

}  // namespace vorn
