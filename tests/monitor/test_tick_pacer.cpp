// SPDX-License-Identifier: GPL-3.0-or-later
// The spacing of the readings: the timer interval after a pass of a given
// length, on a clock of the test's own.

#include <QtTest>

#include "monitor/tick_pacer.h"

using namespace vorn;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

namespace {
nanoseconds g_now{0};
nanoseconds FakeClock() {
  return g_now;
}
}  // namespace

class TestTickPacer : public QObject {
  Q_OBJECT

 private slots:
  void interval_data() {
    QTest::addColumn<qint64>("passUs");  // from the reading's start to the re-arm
    QTest::addColumn<int>("interval");
    QTest::newRow("no time") << qint64(0) << 1000;
    QTest::newRow("4.4 ms rounds to 996") << qint64(4400) << 996;
    QTest::newRow("4.5 ms rounds up to 996") << qint64(4500) << 996;
    QTest::newRow("4.6 ms rounds to 995") << qint64(4600) << 995;
    QTest::newRow("300 ms") << qint64(300000) << 700;
    QTest::newRow("0.2 ms left is 1, not 0") << qint64(999800) << 1;
    QTest::newRow("a whole second: full period") << qint64(1000000) << 1000;
    QTest::newRow("later than a second: full period") << qint64(1700000) << 1000;
    QTest::newRow("hours late: full period") << qint64(3600000000) << 1000;
  }
  void interval() {
    QFETCH(qint64, passUs);
    QFETCH(int, interval);
    g_now = std::chrono::hours(5);
    TTickPacer pacer(FakeClock);
    pacer.ReadingBegins();
    g_now += microseconds(passUs);
    QCOMPARE(pacer.NextInterval(), interval);
  }

  // The second tick comes `lateUs` after the time it was due (negative:
  // early), its pass takes 1 ms. A small delay is made up by the next
  // interval, so delays do not add up over the readings; a tick further
  // off than the tolerance starts a new second of its own.
  void offTimeTicks_data() {
    QTest::addColumn<qint64>("lateUs");
    QTest::addColumn<int>("interval");
    QTest::newRow("on time") << qint64(0) << 999;
    QTest::newRow("1.7 ms late") << qint64(1700) << 997;
    QTest::newRow("0.4 ms early") << qint64(-400) << 999;  // 999.4
    QTest::newRow("at the tolerance") << qint64(20000) << 979;
    QTest::newRow("past the tolerance") << qint64(20001) << 999;
    QTest::newRow("a second late") << qint64(1000000) << 999;
    QTest::newRow("far too early") << qint64(-500000) << 999;
  }
  void offTimeTicks() {
    QFETCH(qint64, lateUs);
    QFETCH(int, interval);
    g_now = nanoseconds(0);
    TTickPacer pacer(FakeClock);
    QCOMPARE(pacer.NextInterval(), 1000);  // no reading yet
    pacer.ReadingBegins();
    g_now += microseconds(2000);
    QCOMPARE(pacer.NextInterval(), 998);
    g_now = microseconds(1000000 + lateUs);
    pacer.ReadingBegins();
    g_now += microseconds(1000);
    QCOMPARE(pacer.NextInterval(), interval);
  }

  // A steady delay of the timer does not drift the readings: over many
  // ticks each one begins within the delay of its place on the grid.
  void steadyDelayDoesNotAddUp() {
    g_now = nanoseconds(0);
    TTickPacer pacer(FakeClock);
    pacer.ReadingBegins();
    for (int k = 1; k <= 100; ++k) {
      g_now += microseconds(300);  // the pass
      const int ms = pacer.NextInterval();
      g_now += std::chrono::milliseconds(ms) + microseconds(1700);  // fires 1.7 ms late
      pacer.ReadingBegins();
    }
    const auto drift = g_now - std::chrono::seconds(100);
    QVERIFY2(drift >= nanoseconds(0) && drift <= microseconds(2200),
             qPrintable(QString::number(drift.count())));
  }
};

QTEST_APPLESS_MAIN(TestTickPacer)
#include "test_tick_pacer.moc"
