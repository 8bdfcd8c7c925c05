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

  // Each interval counts from the latest reading, not from the first.
  void everyReadingStartsItsOwnSecond() {
    g_now = nanoseconds(0);
    TTickPacer pacer(FakeClock);
    QCOMPARE(pacer.NextInterval(), 1000);  // no reading yet
    pacer.ReadingBegins();
    g_now += microseconds(2000);
    QCOMPARE(pacer.NextInterval(), 998);
    g_now += microseconds(998000 + 3000);  // the tick came 3 ms late
    pacer.ReadingBegins();
    g_now += microseconds(10000);
    QCOMPARE(pacer.NextInterval(), 990);
  }
};

QTEST_APPLESS_MAIN(TestTickPacer)
#include "test_tick_pacer.moc"
