// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <optional>

class QWidget;

namespace vorn {

// What the windows ask of the window system they run on. One implementation
// per window system, each in a folder of its own here; the program uses the
// one chosen at its start (window_system_choice.h) and never asks which it
// is. A widget's native window is taken afresh at every call, since Qt
// re-creates it on some changes.
class IWindowSystem {
 public:
  virtual ~IWindowSystem() = default;

  // ---- positions ----

  // Whether the window system tells and takes window positions.
  virtual bool PositionsReported() const = 0;
  // Where the window system has the window's client area now, in Qt's
  // desktop coordinates, also while its last move is still on its way to
  // the program; none where it cannot say.
  virtual std::optional<QPoint> ServerPosition(QWidget* window) const = 0;

  // ---- moves by a press ----

  // A left press on a drag handle: true when the window system has taken
  // the move from this press on (one that starts a move only while the
  // press is held). Otherwise StartMove follows on the first motion.
  virtual bool StartMoveAtPress(QWidget* window) = 0;
  enum class Move {
    Started,  // the window system moves the window; cancel it at the release
    Refused,  // nothing moves (the button is up again already)
    ByHand,   // no window system move: the caller moves the window
  };
  // The pointer moved with the left button held since the press at
  // pressPos (global coordinates).
  virtual Move StartMove(QWidget* window, QPoint pressPos) = 0;
  // The release reached the window after a started move: the window system
  // had not taken the pointer, and its move would begin with no button held.
  virtual void CancelMove(QWidget* window, QPoint pressPos) = 0;

  // ---- states ----

  // Asks for the window to be kept above others. Ask after every show: a
  // window mapped with the state already set may stay above for good.
  virtual void SetAbove(QWidget* window, bool above) = 0;
  // Keeps the window off the taskbar and the pager, also for a window not
  // mapped yet.
  virtual void SetSkipTaskbar(QWidget* window, bool skip) = 0;
  // A minimized window may be mapped minimized the next time it is shown
  // from hidden: call before such a show.
  virtual void ClearIconicHint(QWidget* window) = 0;

  // ---- reframing ----

  // Whether the window manager frames the window on its own after a title
  // bar change, and may need the window mapped anew to frame it at all:
  // only then do Withdraw, Withdrawn and MapAgain mean anything.
  virtual bool Reframes() const = 0;
  // Withdraw unmaps the window so that the window manager lets go of it;
  // map it again only once Withdrawn says it has. The window manager
  // forgets its states: the caller gives them again.
  virtual void Withdraw(QWidget* window) = 0;
  virtual bool Withdrawn(QWidget* window) const = 0;
  virtual void MapAgain(QWidget* window) = 0;

  // ---- the end ----

  // Whether Qt's own teardown of the platform may hang at the program's
  // end (Qt 6.4's Wayland client can): the program then ends without it,
  // once all of its own is written and freed.
  virtual bool TeardownMayHang() const { return false; }
};

}  // namespace vorn
