// SPDX-License-Identifier: GPL-3.0-or-later
// Where a window stored out of reach opens, over rectangles of screens.

#include <QtTest>

#include "desktop/reachable_place.h"

using Screens = QList<QRect>;
Q_DECLARE_METATYPE(Screens)

namespace {

// The strip: 412 x 46 with its arrow at 4,14, 16 x 16.
const QSize kStrip(412, 46);
const QRect kArrow(4, 14, 16, 16);
const QRect kLaptop(0, 0, 1280, 800);
const QRect kRight(1280, 0, 1920, 1080);  // a second monitor right of it

}  // namespace

class TestReachablePlace : public QObject {
  Q_OBJECT

 private slots:
  void place_data() {
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<Screens>("screens");
    QTest::addColumn<QPoint>("opened");
    const Screens one{kLaptop}, two{kLaptop, kRight};
    QTest::newRow("on the screen") << QPoint(233, 171) << one << QPoint(233, 171);
    // Kept exactly as stored while the arrow is whole, however much of the
    // rest hangs off.
    QTest::newRow("arrow at the right edge") << QPoint(1260, 300) << one << QPoint(1260, 300);
    QTest::newRow("arrow at the bottom edge") << QPoint(100, 770) << one << QPoint(100, 770);
    QTest::newRow("arrow at the top-left corner") << QPoint(-4, -14) << one << QPoint(-4, -14);
    QTest::newRow("one pixel of the arrow off the right")
        << QPoint(1261, 300) << one << QPoint(1260, 300);
    QTest::newRow("one pixel of the arrow off the top")
        << QPoint(100, -15) << one << QPoint(100, -14);
    QTest::newRow("stored on a monitor that is gone")
        << QPoint(1650, 320) << one << QPoint(1260, 320);
    QTest::newRow("the same with that monitor there")
        << QPoint(1650, 320) << two << QPoint(1650, 320);
    QTest::newRow("far beyond a corner") << QPoint(-5000, -3000) << one << QPoint(-4, -14);
    QTest::newRow("below the shorter screen of two") << QPoint(300, 900) << two << QPoint(300, 770);
    // Two screens side by side share the arrow between them.
    QTest::newRow("arrow across the seam") << QPoint(1270, 300) << two << QPoint(1270, 300);
    // Overlapping the right monitor most, the window goes there.
    QTest::newRow("below the taller screen, nearest to it")
        << QPoint(1500, 1100) << two << QPoint(1500, 1050);
    QTest::newRow("no screens known") << QPoint(1650, 320) << Screens{} << QPoint(1650, 320);
  }
  void place() {
    QFETCH(QPoint, stored);
    QFETCH(Screens, screens);
    QFETCH(QPoint, opened);
    QCOMPARE(vorn::ReachablePlace(QRect(stored, kStrip), kArrow, screens), opened);
  }
};

QTEST_APPLESS_MAIN(TestReachablePlace)
#include "test_reachable_place.moc"
