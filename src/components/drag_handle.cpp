// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/drag_handle.h"

#include <QMouseEvent>
#include <QWidget>

#include "desktop/window_system_choice.h"

namespace vorn {

TDragHandle::TDragHandle(QWidget* window, Hooks hooks)
    : QObject(window), window_(window), hooks_(std::move(hooks)) {}

void TDragHandle::Attach(QWidget* handle) {
  handle->installEventFilter(this);
}

bool TDragHandle::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton) return false;
      // Only a handle's bare surface drags; presses its children passed on
      // do not.
      auto* handle = static_cast<QWidget*>(watched);
      if (handle->childAt(me->position().toPoint()) != nullptr) return false;
      Begin(me);
      me->accept();
      return true;
    }
    case QEvent::MouseMove:
      return Moved(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      return Released(static_cast<QMouseEvent*>(event));
    default:
      return false;
  }
}

void TDragHandle::Begin(QMouseEvent* event) {
  if (hooks_.pressed) hooks_.pressed();
  movePending_ = systemMoving_ = dragging_ = false;
  pressPos_ = event->globalPosition().toPoint();
  dragOffset_ = pressPos_ - hooks_.outerPos();
  // Some window systems take the move at the press; the others are asked
  // once the pointer moves, so that a tap leaves the window where it is.
  if (WindowSystem().StartMoveAtPress(window_)) return;
  movePending_ = true;
}

bool TDragHandle::Moved(QMouseEvent* event) {
  if (movePending_ && (event->buttons() & Qt::LeftButton)) {
    movePending_ = false;
    const IWindowSystem::Move move = WindowSystem().StartMove(window_, pressPos_);
    if (move != IWindowSystem::Move::ByHand) {
      systemMoving_ = move == IWindowSystem::Move::Started;
      return true;
    }
    dragging_ = true;  // no window manager to ask
  }
  if (!dragging_) return false;
  hooks_.moveTo(event->globalPosition().toPoint() - dragOffset_);
  return true;
}

bool TDragHandle::Released(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  const bool handled = movePending_ || systemMoving_ || dragging_;
  // The release reached the window, so the window manager had not taken
  // the pointer yet: its move would begin with no button held.
  if (systemMoving_) WindowSystem().CancelMove(window_, pressPos_);
  movePending_ = systemMoving_ = dragging_ = false;
  return handled;
}

}  // namespace vorn
