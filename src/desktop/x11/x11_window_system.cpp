// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/x11/x11_window_system.h"

#include <QPointF>
#include <QWidget>
#include <QWindow>

#include "desktop/window_system.h"
#include "desktop/x11/x11_window.h"
#include "desktop/x11/x11_wm_hints.h"

namespace vorn {

namespace {

// The X server counts in device pixels, Qt's events in logical ones.
QPoint InServerPixels(QWidget* window, QPoint global) {
  QWindow* native = window->windowHandle();
  const qreal ratio = native ? native->devicePixelRatio() : 1.0;
  return (QPointF(global) * ratio).toPoint();
}

class X11WindowSystem final : public IWindowSystem {
 public:
  bool PositionsReported() const override { return true; }
  std::optional<QPoint> ServerPosition(QWidget* window) const override {
    return x11::ServerPosition(window);
  }

  // An X window manager would start a move after a quick release too: it
  // is asked only once the pointer moves.
  bool StartMoveAtPress(QWidget*) override { return false; }
  Move StartMove(QWidget* window, QPoint pressPos) override {
    return x11::StartSystemMove(window, InServerPixels(window, pressPos)) ? Move::Started
                                                                           : Move::Refused;
  }
  void CancelMove(QWidget* window, QPoint pressPos) override {
    x11::CancelSystemMove(window, InServerPixels(window, pressPos));
  }

  void SetAbove(QWidget* window, bool above) override { x11::SetAbove(window, above); }
  void SetSkipTaskbar(QWidget* window, bool skip) override { x11::SetSkipTaskbar(window, skip); }
  void ClearIconicHint(QWidget* window) override { x11::ClearIconicInitialState(window); }

  bool Reframes() const override { return true; }
  void Withdraw(QWidget* window) override { x11::Withdraw(window); }
  bool Withdrawn(QWidget* window) const override { return x11::Withdrawn(window); }
  void MapAgain(QWidget* window) override { x11::MapAgain(window); }
};

}  // namespace

std::unique_ptr<IWindowSystem> MakeX11WindowSystem() {
  return std::make_unique<X11WindowSystem>();
}

}  // namespace vorn
