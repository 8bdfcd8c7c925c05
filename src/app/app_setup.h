// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QApplication;

namespace vorn {

class TIPForm;

// The application title "VORN" (the error box's caption) and the font
// substitutions that keep the pixel layout: "MS Sans Serif", "Arial" and
// "Arial Narrow" map to the metric-compatible Liberation faces.
void SetUpApplication(QApplication& app);

// The program's windows, in order: the main window (IPForm, which runs its
// creation steps), then the hidden About box (AboutBox), whose OK brings
// the main window back. The box is no child of the main window: each is
// freed on its own. With the tray icon there, hiding or closing windows
// never ends the program by itself; the caller ends it when the main
// window closes.
TIPForm* CreateProgramWindows(QApplication& app);

// The same in two steps, for the program's start: the main window first,
// and the About box once that window is on screen (its first expose, or a
// second after the call at the latest), so that its set-up does not delay
// the window. The About item does nothing until then.
TIPForm* CreateMainWindowFirst(QApplication& app);

// Frees what CreateProgramWindows made: the only place the windows are
// freed (a closed main window is only hidden), called outside any loop.
void DestroyProgramWindows();

}  // namespace vorn
