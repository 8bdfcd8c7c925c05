// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <optional>

class QWidget;

namespace vorn::x11 {

// The program's talk with the X server, behind X11WindowSystem. Everything
// is a no-op unless the platform is "xcb"; the window ids are always taken
// from the widget's current QWindow, since Qt re-creates the native window
// on some changes.

// Adds or removes _NET_WM_STATE_ABOVE by a client message to the root
// window. Send it after every show: a window mapped with the state already
// set stays in the window manager's top layer for good.
void SetAbove(QWidget* window, bool above);

// Asks for _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER: on a window no
// window manager has yet (e.g. in showEvent) written into its _NET_WM_STATE
// property and sent as the client message too, on a managed one only sent.
void SetSkipTaskbar(QWidget* window, bool skip);

// Hands the window to the window manager's move with the left button held
// (_NET_WM_MOVERESIZE), the pointer grab released for it to take. pressPos
// is where the button went down, in root coordinates: the window manager
// moves the window by the pointer's way from there, so the way made before
// this call is not lost. False (and nothing asked) where there is no X
// server or the left button is up again: a window manager would then move
// the window with no button held until the next click.
bool StartSystemMove(QWidget* window, QPoint pressPos);

// A window manager that does not frame a mapped window again when its
// decorations are switched on (KWin's XWayland) frames it when it is
// mapped anew. Withdraw unmaps the window (with the synthetic UnmapNotify
// of ICCCM, so the window manager lets go of it); map it again only once
// Withdrawn says the window manager has done so, or it may stay unmapped.
// The window manager forgets its states and places it by its own rules:
// the caller gives them again.
void Withdraw(QWidget* window);
bool Withdrawn(QWidget* window);
void MapAgain(QWidget* window);

// Where the X server has the window's client area now, in root
// coordinates: also while the window manager's last move is still on its
// way to the program (Qt's geometry follows only once the event is read).
// None off X11 or for a window that has no native window.
std::optional<QPoint> ServerPosition(QWidget* window);

// Asks the window manager to end a move it was asked to start
// (_NET_WM_MOVERESIZE_CANCEL); one not started is left alone. pressPos is
// the one given to StartSystemMove(): a window manager that ignores the
// cancel (icewm 3.3) is also sent the button's release there, on the
// window it framed the program's window with, which ends its move where
// it began.
void CancelSystemMove(QWidget* window, QPoint pressPos);

}  // namespace vorn::x11
