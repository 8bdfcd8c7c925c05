// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

class QMouseEvent;
class QWidget;

namespace vorn {

// Moves a window by the bare surface of its handles (the window itself or
// any of its widgets). A left press waits for the pointer to move before
// the window moves, so a tap leaves it where it is; the window system is
// asked to move it (at the press or at that first motion, as it needs), and
// where it has no move of its own the window is moved by hand.
class TDragHandle : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<QPoint()> outerPos;    // the window's outer top-left
    std::function<void(QPoint)> moveTo;  // moves the outer top-left by hand
    std::function<void()> pressed;       // a drag may begin
  };

  TDragHandle(QWidget* window, Hooks hooks);

  // Presses on handle's own surface, not on its children, drag the window.
  void Attach(QWidget* handle);

  // The window follows the pointer by hand.
  bool Dragging() const { return dragging_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  Hooks hooks_;
  bool movePending_ = false;
  QPoint pressPos_;  // global pointer position of that press
  // The window system moves the window (asked for on the first motion).
  bool systemMoving_ = false;
  // Manual move where the window system refuses a system move.
  bool dragging_ = false;
  QPoint dragOffset_;

  void Begin(QMouseEvent* event);
  bool Moved(QMouseEvent* event);
  bool Released(QMouseEvent* event);
};

}  // namespace vorn
