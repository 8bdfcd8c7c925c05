// SPDX-License-Identifier: GPL-3.0-or-later
// The generic window system's one rule of its own: which Qt platforms tell
// and take window positions.

#include <QtTest>

#include "desktop/generic/generic_window_system.h"
#include "desktop/window_system.h"

namespace vorn::test {

class TestWindowSystem : public QObject {
  Q_OBJECT

 private slots:
  void positionsReported_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("reported");
    QTest::newRow("Wayland") << "wayland" << false;
    QTest::newRow("Wayland, EGL") << "wayland-egl" << false;
    QTest::newRow("Wayland, XComposite") << "wayland-xcomposite-glx" << false;
    QTest::newRow("offscreen") << "offscreen" << true;
    QTest::newRow("EGL full screen") << "eglfs" << true;
    QTest::newRow("VNC") << "vnc" << true;
    QTest::newRow("a name holding wayland") << "mywayland" << true;
  }
  void positionsReported() {
    QFETCH(QString, platform);
    QFETCH(bool, reported);
    QCOMPARE(MakeGenericWindowSystem(platform)->PositionsReported(), reported);
  }
};

}  // namespace vorn::test

QTEST_APPLESS_MAIN(vorn::test::TestWindowSystem)
#include "test_window_system.moc"
