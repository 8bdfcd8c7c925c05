// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/taboutbox.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "desktop/window_system_choice.h"

namespace vorn {

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  CreateControls();
  connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

QWidget* TAboutBox::MainWindow() const {
  return mainWindow_ ? mainWindow_.data() : parentWidget();
}

QPoint TAboutBox::CentredOrigin(const QSize& screen, const QSize& outer) {
  // Integer division truncates, dropping the half pixel.
  const int left = (screen.width() - outer.width()) / 2;
  const int top = (screen.height() - outer.height()) / 2;
  return {std::max(0, left), std::max(0, top)};
}

int TAboutBox::ShowModal() {
  if (!placed_) {
    placed_ = true;
    centring_ = true;
    // With the native window made, the frame is counted where the
    // platform knows it before the first mapping; elsewhere the placement
    // is settled once the window manager has framed the box.
    (void)winId();
    move(WantedFramePos());
  } else {
    move(lastFramePos_);
  }
  // Kept above the main window, which may be a stay-on-top strip, and
  // named anew each time, since the main window's native window can be
  // made afresh.
  QWidget* main = MainWindow();
  if (main && main->isWindow() && main->windowHandle() && main != this) {
    windowHandle()->setTransientParent(main->windowHandle());
  }
  OKButton->setFocus();
  return exec();
}

QPoint TAboutBox::WantedFramePos() const {
  if (!centring_) return lastFramePos_;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return frameGeometry().topLeft();
  const QRect area = screen->geometry();
  return area.topLeft() + CentredOrigin(area.size(), frameGeometry().size());
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Like the main window, the box keeps off the taskbar; the window manager
  // forgets the state at every hide, so it is set at every show.
  WindowSystem().SetSkipTaskbar(this, true);
  // A window manager may frame the box, or shift a box shown again, a
  // moment after the mapping: put its frame where it belongs once it has.
  settleTries_ = 0;
  if (!settle_.isActive()) {
    settle_.setInterval(50);
    settle_.setTimerType(Qt::PreciseTimer);
    connect(&settle_, &QTimer::timeout, this, &TAboutBox::SettlePlacement, Qt::UniqueConnection);
    settle_.start();
  }
}

void TAboutBox::SettlePlacement() {
  if (!isVisible()) {
    settle_.stop();
    return;
  }
  ++settleTries_;
  const bool framed = frameGeometry().size() != size();
  const QPoint wanted = WantedFramePos();
  if (frameGeometry().topLeft() != wanted) move(wanted);
  // Done once framed (or after half a second without a frame); from then
  // on the box stays wherever the user puts it.
  if ((framed && frameGeometry().topLeft() == wanted) || settleTries_ >= 10) {
    settle_.stop();
    centring_ = false;
    lastFramePos_ = frameGeometry().topLeft();
  }
}

void TAboutBox::hideEvent(QHideEvent* event) {
  settle_.stop();
  centring_ = false;
  lastFramePos_ = frameGeometry().topLeft();
  QDialog::hideEvent(event);
}

void TAboutBox::OKButtonClick() {
  if (QWidget* main = MainWindow()) {
    main->show();
    main->raise();
    main->activateWindow();
  }
  close();
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // There is no cancel button, so Escape does not close the box.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace vorn
