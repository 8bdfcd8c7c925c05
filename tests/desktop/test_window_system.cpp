// SPDX-License-Identifier: GPL-3.0-or-later
// The generic window system's rules of its own: which Qt platforms tell and
// take window positions, and on which Qt's teardown at the end may hang.

#include <QtTest>

#include "desktop/generic/generic_window_system.h"
#include "desktop/window_system.h"

namespace vorn::test {

class TestWindowSystem : public QObject {
  Q_OBJECT

 private slots:
  void platformRules_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("mayHang");
    QTest::newRow("Wayland") << "wayland" << false << true;
    QTest::newRow("Wayland, EGL") << "wayland-egl" << false << true;
    QTest::newRow("Wayland, XComposite") << "wayland-xcomposite-glx" << false << true;
    QTest::newRow("offscreen") << "offscreen" << true << false;
    QTest::newRow("EGL full screen") << "eglfs" << true << false;
    QTest::newRow("VNC") << "vnc" << true << false;
    QTest::newRow("a name holding wayland") << "mywayland" << true << false;
  }
  void platformRules() {
    QFETCH(QString, platform);
    QFETCH(bool, reported);
    QFETCH(bool, mayHang);
    const auto system = MakeGenericWindowSystem(platform);
    QCOMPARE(system->PositionsReported(), reported);
    QCOMPARE(system->TeardownMayHang(), mayHang);
  }
};

}  // namespace vorn::test

QTEST_APPLESS_MAIN(vorn::test::TestWindowSystem)
#include "test_window_system.moc"
