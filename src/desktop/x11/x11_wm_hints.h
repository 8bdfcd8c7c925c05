// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace vorn::x11 {

// Sets the initial state in the window's WM_HINTS back to normal when it
// says iconic. Qt writes "iconic" there when a window is minimized and never
// takes it back, so a window restored by the window manager and later
// hidden would be mapped minimized the next time it is shown. Call before
// showing a hidden window; a no-op off X11.
void ClearIconicInitialState(QWidget* window);

}  // namespace vorn::x11
