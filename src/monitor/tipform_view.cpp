// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "components/tastrayicon.h"
#include "desktop/window_system_choice.h"
#include "monitor/tipform.h"
#include "monitor/tipform_grid.h"
#include "settings/general_settings.h"
#include "settings/ini_file.h"
#include "settings/settings_path.h"

// The main window's two views with its title bar and above state, and the
// window events.

namespace vorn {

// ---- views ----

void TIPForm::NormalView1Click() {
  NormalView1->setChecked(true);
  AdapterView1->setChecked(false);
  HideTitleBar();
  SetHeight(kCompactHeight);
  SetWidth(kCompactWidth);
}

void TIPForm::btnNormalViewClick() {
  if (NormalView1->isEnabled()) NormalView1Click();
}

void TIPForm::AdapterView1Click() {
  AdapterView1->setChecked(true);
  NormalView1->setChecked(false);
  if (TitleBarShown()) {
    // Chosen again while shown: the same client area, caption and all.
    frame_.ApplyOuterGeometry(QPoint(Left(), Top()), kFullClient.grownBy(frame_.FrameExtents()));
    frame_.SetClientTarget(kFullClient);
    frame_.StartFixup();
    return;
  }
  SetHeight(kFullHeight);
  SetWidth(kFullWidth);
  ShowTitleBar();
}

void TIPForm::SelectAdapter1Click() {
  if (AdapterView1->isEnabled()) AdapterView1Click();
  // The grid is no tab stop, and its rows move with the arrow keys only
  // while it has the focus: chosen from a menu opened by a key, the focus
  // goes there, so that the keyboard alone picks a row for Select NIC. From
  // a menu opened by the mouse nothing changes.
  if (menuFromKeyboard_ && TitleBarShown()) sgMIB->setFocus(Qt::OtherFocusReason);
}

bool TIPForm::TitleBarShown() const {
  return !(windowFlags() & Qt::FramelessWindowHint);
}

void TIPForm::SetWindowFrame(bool titleBar) {
  const Qt::WindowFlags flags =
      Qt::Window |
      (titleBar ? Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                : Qt::FramelessWindowHint);
  if (windowHandle() && isVisible()) {
    // On a mapped window: switch the live window, never hide and show it
    // (the window manager can leave it unmapped).
    overrideWindowFlags(flags);
    windowHandle()->setFlags(flags);
  } else {
    setWindowFlags(flags);
  }
  LayoutClient();
  // Qt's own state update on a flag change drops the above state.
  ApplyStayOnTop();
}

void TIPForm::HideTitleBar() {
  if (!TitleBarShown()) return;
  const QPoint pos(Left(), Top());
  const std::optional<QSize> client = frame_.ClientTarget();
  const QSize outer = client ? *client + kLayoutBorder : QSize(Width(), Height() - CaptionHeight());
  SetWindowFrame(false);
  frame_.SetClientTarget(std::nullopt);
  frame_.DropReframeWatch();
  frame_.ApplyOuterGeometry(pos, outer);
  frame_.StartFixup();
  repaint();
}

void TIPForm::ShowTitleBar() {
  if (TitleBarShown()) return;
  const QPoint pos(Left(), Top());
  // The window manager's frame goes around the layout's client area,
  // whatever the frame's borders: the controls and the grid are whole.
  const QSize client = (QSize(Width(), Height()) - kLayoutBorder).expandedTo(QSize(1, 1));
  SetWindowFrame(true);
  // The frame's extents may only be known once the window manager has
  // framed the window; the fix-up puts the frame around the client then.
  frame_.ApplyOuterGeometry(pos, client.grownBy(frame_.FrameExtents()));
  frame_.SetClientTarget(client);
  frame_.WatchReframe();
  frame_.StartFixup();
  repaint();
}

// ---- stay on top ----

void TIPForm::SetFormStyleStayOnTop(bool onTop) {
  stayOnTop_ = onTop;
  ApplyStayOnTop();
}

void TIPForm::ApplyStayOnTop() {
  if (isVisible()) WindowSystem().SetAbove(this, stayOnTop_);
}

void TIPForm::cbOnTopClick() {
  const bool on = cbOnTop->isChecked();
  StayonTop1->setChecked(on);
  StayOnTopSetting = on;
  SetFormStyleStayOnTop(on);
  TIniFile ini(SettingsFilePath());
  kStayOnTop.Write(ini, StayOnTopSetting);
  NormalView1Click();
}

void TIPForm::StayonTop1Click() {
  if (StayonTop1->isChecked()) {
    StayonTop1->setChecked(false);
    cbOnTop->setChecked(false);
    StayOnTopSetting = false;
  } else {
    StayonTop1->setChecked(true);
    cbOnTop->setChecked(true);
    StayOnTopSetting = true;
  }
  SetFormStyleStayOnTop(StayonTop1->isChecked());
}

// ---- window events ----

void TIPForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Disabled controls get no mouse events, so their right clicks are
  // caught before the window hands them out.
  if (windowHandle() && windowHandle() != filteredWindow_) {
    filteredWindow_ = windowHandle();
    filteredWindow_->installEventFilter(this);
  }
  // After the window is mapped: an above state set before the map sticks.
  QTimer::singleShot(0, this, [this] { ApplyStayOnTop(); });
}

void TIPForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The window has one fixed size per view. A window system that maximizes
  // it anyway (a client-side title bar's button, a double click on it) is
  // undone, so no maximized state reaches the strip.
  if (event->type() == QEvent::WindowStateChange &&
      (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    QTimer::singleShot(0, this, [this] {
      const Qt::WindowStates st = windowState();
      if (!(st & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
      setWindowState(st & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
      frame_.ApplyTarget();
      frame_.StartFixup();
    });
  }
}

void TIPForm::contextMenuEvent(QContextMenuEvent* event) {
  QPoint at = event->globalPos();
  // From the keyboard the event comes at the middle of the focus control,
  // which the strip may clip away: the menu opens over the window.
  if (event->reason() == QContextMenuEvent::Keyboard) {
    const QPoint local = mapFromGlobal(at);
    at = mapToGlobal(QPoint(std::clamp(local.x(), 0, std::max(0, width() - 1)),
                            std::clamp(local.y(), 0, std::max(0, height() - 1))));
  }
  menuFromKeyboard_ = event->reason() == QContextMenuEvent::Keyboard;
  PopupMenu1->popup(at);
  event->accept();
}

// The event Qt makes of the Menu key, which X11 gives no Shift+F10 for:
// sent to the focus control at its middle, and up to the window from there.
void TIPForm::OpenMenuFromKeyboard() {
  QWidget* target = focusWidget();
  if (!target || !target->isEnabled()) target = this;
  const QPoint pos = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, target->mapToGlobal(pos));
  QCoreApplication::sendEvent(target, &event);
}

void TIPForm::paintEvent(QPaintEvent*) {
  if (TitleBarShown()) return;
  // The strip's one-pixel border.
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TIPForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutClient();
}

void TIPForm::LayoutClient() {
  // Inset by the strip's one-pixel border; the full view's frame is the
  // window manager's.
  const int border = TitleBarShown() ? 0 : 1;
  client_->setGeometry(border, border, std::max(0, width() - 2 * border),
                       std::max(0, height() - 2 * border));
  // The compact view clips the grid away: its cells go on changing but
  // are not painted until the window shows it again (which repaints it).
  const bool gridInView = client_->rect().intersects(sgMIB->geometry());
  if (sgMIB->updatesEnabled() != gridInView) sgMIB->setUpdatesEnabled(gridInView);
}

bool TIPForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && event->type() == QEvent::Resize) {
    // Anchored left, top and right: the grid's right edge follows the window's.
    sgMIB->resize(std::max(0, client_->width() - sgMIB->x()), sgMIB->height());
    return false;
  }
  if (watched == filteredWindow_ && event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    QWidget* under = childAt(me->position().toPoint());
    if (me->button() == Qt::RightButton && under && !under->isEnabled()) {
      menuFromKeyboard_ = false;
      PopupMenu1->popup(me->globalPosition().toPoint());
      return true;
    }
    return false;
  }
  return false;
}

}  // namespace vorn
