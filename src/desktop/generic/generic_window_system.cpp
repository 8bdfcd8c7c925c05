// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/generic/generic_window_system.h"

#include <QString>
#include <QWidget>
#include <QWindow>

#include "desktop/window_system.h"

namespace vorn {

namespace {

class GenericWindowSystem final : public IWindowSystem {
 public:
  GenericWindowSystem(bool positionsReported, bool teardownMayHang)
      : positionsReported_(positionsReported), teardownMayHang_(teardownMayHang) {}

  bool PositionsReported() const override { return positionsReported_; }
  std::optional<QPoint> ServerPosition(QWidget*) const override { return std::nullopt; }

  // A Wayland compositor starts its move only while the press it is given
  // is still held.
  bool StartMoveAtPress(QWidget* window) override {
    QWindow* native = window->windowHandle();
    return native && native->startSystemMove();
  }
  Move StartMove(QWidget*, QPoint) override { return Move::ByHand; }
  void CancelMove(QWidget*, QPoint) override {}

  void SetAbove(QWidget*, bool) override {}
  void SetSkipTaskbar(QWidget*, bool) override {}
  void ClearIconicHint(QWidget*) override {}

  bool Reframes() const override { return false; }
  void Withdraw(QWidget*) override {}
  bool Withdrawn(QWidget*) const override { return true; }
  void MapAgain(QWidget*) override {}

  bool TeardownMayHang() const override { return teardownMayHang_; }

 private:
  bool positionsReported_;
  bool teardownMayHang_;
};

}  // namespace

std::unique_ptr<IWindowSystem> MakeGenericWindowSystem(const QString& platform) {
  // A Wayland client is never told where its window is, nor may it say;
  // Qt 6.4's Wayland display can deadlock with its event thread when torn
  // down.
  const bool wayland = platform.startsWith(QLatin1String("wayland"));
  return std::make_unique<GenericWindowSystem>(!wayland, wayland);
}

}  // namespace vorn
