// SPDX-License-Identifier: GPL-3.0-or-later
// A stored place where no screen is, with the real program on an X server
// without a window manager (one that pulls windows in would hide what the
// program does): the strip opens with its drag arrow whole on the nearest
// screen, moved no further than that; a place within reach is kept.

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include "support/vorn_session.h"

using vorn::test::kCompact;
using vorn::test::kImage1;
using vorn::test::kTimeoutMs;
using vorn::test::VornSession;
using vorn::test::WaitUntil;
using vorn::test::WindowInfo;
using vorn::test::XSession;

namespace {
const QPoint kKept(-1, -1);
}  // namespace

class TestE2eReachablePlace : public QObject, public VornSession {
  Q_OBJECT

 public:
  TestE2eReachablePlace() : VornSession(VORN_BINARY) {}

 private slots:
  void initTestCase() { InitTestCase(); }
  void cleanupTestCase() { x_.Stop(); }
  void cleanup() { EndProgram(); }

  void opens_data();
  void opens();
};

void TestE2eReachablePlace::opens_data() {
  QTest::addColumn<QSize>("screen");
  QTest::addColumn<QPoint>("stored");
  // Where the arrow's top-left lands; kKept: the strip exactly where it
  // was stored.
  QTest::addColumn<QPoint>("arrow");
  QTest::newRow("stored on a monitor that is gone")
      << QSize(1280, 800) << QPoint(1650, 320) << QPoint(1280 - 16, 320 + 15);
  QTest::newRow("the same place with the desktop that wide")
      << QSize(2560, 800) << QPoint(1650, 320) << kKept;
  QTest::newRow("above and left of the screen")
      << QSize(1280, 800) << QPoint(-300, -200) << QPoint(0, 0);
  QTest::newRow("below the screen")
      << QSize(1280, 800) << QPoint(200, 900) << QPoint(200 + 5, 800 - 16);
  QTest::newRow("within reach") << QSize(1280, 800) << QPoint(233, 171) << kKept;
  QTest::newRow("hanging off, arrow whole") << QSize(1280, 800) << QPoint(1259, 320) << kKept;
}

void TestE2eReachablePlace::opens() {
  QFETCH(QSize, screen);
  QFETCH(QPoint, stored);
  QFETCH(QPoint, arrow);
  QString error;
  QVERIFY2(x_.Start(&error, screen), qPrintable(error));
  x_.StopWindowManager();
  QVERIFY(NewFolder());
  QFile ini(IniPath());
  QVERIFY(ini.open(QIODevice::WriteOnly));
  ini.write(QString("[Placement]\nLeft=%1\nTop=%2\nRight=%3\nBottom=%4\n")
                .arg(stored.x())
                .arg(stored.y())
                .arg(stored.x() + kCompact.width())
                .arg(stored.y() + kCompact.height())
                .toLatin1());
  ini.close();
  QVERIFY(StartVorn());
  quint64 id = 0;
  QVERIFY2(WaitUntil(
               [&] {
                 id = AnyMainWindow();
                 const auto info = id ? x_.Info(id) : std::nullopt;
                 return info && info->viewable && info->rect.size() == kCompact;
               },
               kTimeoutMs, 100),
           qPrintable(DescribeWindows(true)));
  const QRect placed = x_.Info(id).value_or(WindowInfo()).rect;
  const QRect handle(StripPoint(id, kImage1.topLeft()), kImage1.size());
  if (arrow == kKept) {
    QCOMPARE(placed.topLeft(), stored);
  } else {
    QCOMPARE(handle.topLeft(), arrow);
    QVERIFY(QRect(QPoint(0, 0), screen).contains(handle));
  }
}

VORN_XSESSION_TEST_MAIN(TestE2eReachablePlace)
#include "test_e2e_reachable_place.moc"
