// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/outer_frame.h"

#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "desktop/window_system_choice.h"

namespace vorn {

namespace {

// X11 keeps window positions and sizes in 16 bits.
constexpr int kMaxWindowExtent = 32767;
constexpr int kMinWindowPos = -32768, kMaxWindowPos = 32767;

bool PositionsReported() {
  return WindowSystem().PositionsReported();
}

}  // namespace

TOuterFrame::TOuterFrame(QWidget* window, Hooks hooks, Extents extents)
    : window_(window), hooks_(std::move(hooks)), extents_(std::move(extents)) {
  fixup_.setInterval(50);
  QObject::connect(&fixup_, &QTimer::timeout, &fixup_, [this] { FixupStep(); });
}

bool TOuterFrame::TitleBarShown() const {
  return !(window_->windowFlags() & Qt::FramelessWindowHint);
}

QMargins TOuterFrame::DecoratedExtents() const {
  if (extents_) return extents_();
  if (TitleBarShown() && window_->isVisible() && window_->windowHandle()) {
    const QMargins m = window_->windowHandle()->frameMargins();
    if (!m.isNull()) lastDecorated_ = m;
  }
  return lastDecorated_;
}

QMargins TOuterFrame::FrameExtents() const {
  return TitleBarShown() ? DecoratedExtents() : QMargins();
}

int TOuterFrame::CaptionHeight() const {
  const QMargins m = DecoratedExtents();
  return std::max(0, m.top() - m.bottom());
}

void TOuterFrame::ApplyOuterGeometry(QPoint outerPos, QSize outerSize, bool place) {
  QWidget* w = window_;
  outerPos = QPoint(std::clamp(outerPos.x(), kMinWindowPos, kMaxWindowPos),
                    std::clamp(outerPos.y(), kMinWindowPos, kMaxWindowPos));
  targetPos_ = outerPos;
  targetSize_ = outerSize;
  const QMargins m = FrameExtents();
  const QSize client(std::clamp(outerSize.width() - m.left() - m.right(), 1, kMaxWindowExtent),
                     std::clamp(outerSize.height() - m.top() - m.bottom(), 1, kMaxWindowExtent));
  if (w->minimumSize() != client || w->maximumSize() != client) {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  // A window never placed keeps the position the window system gives it.
  if (place || w->isVisible() || w->testAttribute(Qt::WA_Moved))
    w->setGeometry(QRect(outerPos + QPoint(m.left(), m.top()), client));
  else
    w->resize(client);
  if (w->minimumSize() != client || w->maximumSize() != client) w->setFixedSize(client);
}

void TOuterFrame::ApplyTarget() {
  ApplyOuterGeometry(targetPos_, targetSize_);
}

void TOuterFrame::StartFixup() {
  if (!WindowSystem().Reframes() || !window_->isVisible()) return;
  fixupRounds_ = 0;
  fixup_.start();
}

void TOuterFrame::EndFixupForDrag() {
  // A window being mapped anew is left to be mapped.
  if (reframe_ != Reframe::Withdrawing) fixup_.stop();
}

QPoint TOuterFrame::SettledPos() const {
  return fixup_.isActive() ? targetPos_ : QPoint(Left(), Top());
}

void TOuterFrame::WatchReframe() {
  if (WindowSystem().Reframes() && window_->isVisible() && reframe_ == Reframe::None)
    reframe_ = Reframe::Watch;
}

void TOuterFrame::DropReframeWatch() {
  // A window being mapped anew is still mapped again by the fix-up.
  if (reframe_ == Reframe::Watch) reframe_ = Reframe::None;
}

void TOuterFrame::FixupStep() {
  QWidget* w = window_;
  if (reframe_ == Reframe::Withdrawing) {
    fixupRounds_ = 0;  // the fix-up starts over once the window is back
    if (!WindowSystem().Withdrawn(w) && ++reframeWait_ < 40) return;
    reframe_ = Reframe::None;
    // The window manager dropped the window's states with it; the taskbar
    // state goes into the property before the map, the above state after.
    if (hooks_.remapping) hooks_.remapping();
    WindowSystem().MapAgain(w);
    QTimer::singleShot(100, w, [this] {
      if (hooks_.remapped) hooks_.remapped();
    });
    return;
  }
  if (reframe_ == Reframe::Watch && fixupRounds_ >= 8) {
    reframe_ = Reframe::None;
    if (TitleBarShown() && w->windowHandle() && w->windowHandle()->frameMargins().isNull()) {
      WindowSystem().Withdraw(w);
      reframe_ = Reframe::Withdrawing;
      reframeWait_ = 0;
      return;
    }
  }
  if (++fixupRounds_ > 20 || (hooks_.dragging && hooks_.dragging())) {
    fixup_.stop();
    return;
  }
  QSize size = targetSize_;
  if (clientTarget_ && TitleBarShown()) size = clientTarget_->grownBy(FrameExtents());
  const QMargins m = FrameExtents();
  const QRect want(
      targetPos_ + QPoint(m.left(), m.top()),
      QSize(size.width() - m.left() - m.right(), size.height() - m.top() - m.bottom()));
  if (w->geometry() != want || size != targetSize_) {
    ApplyOuterGeometry(targetPos_, size);
  }
}

int32_t TOuterFrame::Left() const {
  if (!PositionsReported()) return askedPos_.value_or(QPoint()).x();
  return window_->geometry().x() - FrameExtents().left();
}
int32_t TOuterFrame::Top() const {
  if (!PositionsReported()) return askedPos_.value_or(QPoint()).y();
  return window_->geometry().y() - FrameExtents().top();
}
int32_t TOuterFrame::Width() const {
  const QMargins m = FrameExtents();
  return window_->width() + m.left() + m.right();
}
int32_t TOuterFrame::Height() const {
  const QMargins m = FrameExtents();
  return window_->height() + m.top() + m.bottom();
}

void TOuterFrame::SetLeft(int32_t value) {
  if (value == Left()) return;
  const QPoint pos(value, Top());
  if (!PositionsReported()) askedPos_ = pos;
  ApplyOuterGeometry(pos, QSize(Width(), Height()), true);
}

void TOuterFrame::SetTop(int32_t value) {
  if (value == Top()) return;
  const QPoint pos(Left(), value);
  if (!PositionsReported()) askedPos_ = pos;
  ApplyOuterGeometry(pos, QSize(Width(), Height()), true);
}

void TOuterFrame::SetWidth(int32_t value) {
  clientTarget_.reset();
  ApplyOuterGeometry(QPoint(Left(), Top()), QSize(value, Height()));
}

void TOuterFrame::SetHeight(int32_t value) {
  clientTarget_.reset();
  ApplyOuterGeometry(QPoint(Left(), Top()), QSize(Width(), value));
}

QPoint TOuterFrame::PlacedPos() const {
  // The window manager's last move may not have reached Qt yet (a logout
  // right after a drag): a shown window is where the X server has it.
  if (PositionsReported() && window_->isVisible())
    if (const auto client = WindowSystem().ServerPosition(window_)) {
      const QMargins m = FrameExtents();
      return *client - QPoint(m.left(), m.top());
    }
  return QPoint(Left(), Top());
}

TPlacementRect TOuterFrame::OuterRect() const {
  const auto clampInt = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  const QPoint pos = PlacedPos();
  return {pos.x(), pos.y(), clampInt(int64_t{pos.x()} + Width()),
          clampInt(int64_t{pos.y()} + Height())};
}

bool TOuterFrame::GetFormPlacement(TWindowPlacement& placement) const {
  // Where the window system keeps positions to itself, the one stored
  // stays: with none given, nothing could be written but a guess.
  if (!PositionsReported() && !askedPos_) return false;
  placement.showCmd = window_->isMinimized()   ? SW_SHOWMINIMIZED
                      : window_->isMaximized() ? SW_SHOWMAXIMIZED
                                               : SW_SHOWNORMAL;
  placement.rcNormalPosition = OuterRect();
  return true;
}

bool TOuterFrame::GetApplicationPlacement(TWindowPlacement& placement) const {
  // In the tray the program counts as minimized, as on the taskbar.
  const bool inTray = hooks_.inTray && hooks_.inTray();
  placement.showCmd = (window_->isMinimized() || inTray) ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
  placement.rcNormalPosition = OuterRect();
  return true;
}

}  // namespace vorn
