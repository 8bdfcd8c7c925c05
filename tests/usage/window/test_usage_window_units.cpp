// SPDX-License-Identifier: GPL-3.0-or-later
// Byte and rate texts, the rate axis and the local periods of the totals.
#include <QtTest>

#include "usage/window/fake_usage_source.h"
#include "usage/window/usage_periods.h"
#include "usage/window/usage_units.h"

using namespace vorn::usage;

// Checks plain functions that turn numbers into texts, axis steps and time spans, without a window
// or a database. The tables of rows carry the edge cases: rounding that crosses into the next
// unit, an empty graph, and days that are an hour short or long. Only the period test depends on
// process state, the local time zone, which it sets for its own duration.
class TestUsageWindowUnits : public QObject {
  Q_OBJECT

 private slots:
  // Scaled values keep three significant digits, and the unit is chosen after rounding: 999'400
  // stays at 999 kB, while 999'700 would round to 1000 kB and so becomes 1.00 MB. Plain bytes have
  // no decimals.
  void bytes_data() {
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << quint64(0) << false << "0 B";
    QTest::newRow("999 B") << quint64(999) << false << "999 B";
    QTest::newRow("1 kB") << quint64(1000) << false << "1.00 kB";
    QTest::newRow("12.3 MB") << quint64(12'345'678) << false << "12.3 MB";
    QTest::newRow("999.4 kB stays") << quint64(999'400) << false << "999 kB";
    QTest::newRow("999.7 kB rounds into MB") << quint64(999'700) << false << "1.00 MB";
    QTest::newRow("TB") << quint64(1'020'000'000'000) << false << "1.02 TB";
    QTest::newRow("max") << quint64(UINT64_MAX) << false << "18.4 EB";
    QTest::newRow("1023 B binary") << quint64(1023) << true << "1023 B";
    QTest::newRow("1 KiB") << quint64(1024) << true << "1.00 KiB";
    QTest::newRow("1.5 MiB") << quint64(1572864) << true << "1.50 MiB";
    // 1024000 / 1024 is 1000 KiB, four digits, so the next unit is used although the value is
    // below one: 1024000 / 1048576 = 0.977, shown as 0.98. Plain bytes are exempt, as 1023 B
    // shows.
    QTest::newRow("1000 KiB reads MiB") << quint64(1024000) << true << "0.98 MiB";
  }
  void bytes() {
    QFETCH(quint64, bytes);
    QFETCH(bool, binary);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatBytes(bytes, binary ? ByteUnits::Binary : ByteUnits::SI)),
             text);
  }

  // Rates go up in thousands and, unlike byte counts, drop trailing zeros: 1500 kbps reads 1.5
  // Mbps, not 1.50. Here too rounding comes before the unit, so 999.6 becomes 1 Mbps.
  void rates_data() {
    QTest::addColumn<double>("kbps");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0.2 << "0 kbps";
    QTest::newRow("kbps") << 850.4 << "850 kbps";
    QTest::newRow("999.6 kbps reads Mbps") << 999.6 << "1 Mbps";
    QTest::newRow("Mbps") << 1250.0 << "1.25 Mbps";
    QTest::newRow("trailing zero") << 1500.0 << "1.5 Mbps";
    QTest::newRow("Gbps") << 40'000'000.0 << "40 Gbps";
  }
  void rates() {
    QFETCH(double, kbps);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatRate(kbps)), text);
  }

  // Bytes times 8, over 1000, over seconds: 7'500'000 * 8 / 1000 / 60 = 1000 kbps. An interval of
  // zero seconds gives 0 instead of a division by zero.
  void rateOf() {
    QCOMPARE(RateOf(125'000, 1), 1000.0);  // a megabit in a second
    QCOMPARE(RateOf(7'500'000, 60), 1000.0);
    QCOMPARE(RateOf(100, 0), 0.0);
  }

  // The step is the smallest of 1, 2 or 5 times a power of ten that covers the maximum within the
  // allowed ticks: 23'000 / 4 = 5750 goes up to 10'000, and three ticks suffice. There is one
  // label more than ticks, for the zero line. A maximum of 0 still gets one tick, so the axis has
  // a height.
  void axis_data() {
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("labels");
    QTest::newRow("flat zero") << 0.0 << 5 << 1.0 << "0 kbps|1 kbps";
    QTest::newRow("small") << 7.0 << 5 << 2.0 << "0 kbps|2 kbps|4 kbps|6 kbps|8 kbps";
    // All labels share one unit and one number of decimals: steps of 200 kbps under a top of 1
    // Mbps need one decimal, so even zero reads 0.0 Mbps.
    QTest::newRow("exact top") << 1000.0 << 5 << 200.0
                               << "0.0 Mbps|0.2 Mbps|0.4 Mbps|0.6 Mbps|0.8 Mbps|1.0 Mbps";
    QTest::newRow("Mbps") << 23'000.0 << 4 << 10'000.0 << "0 Mbps|10 Mbps|20 Mbps|30 Mbps";
    QTest::newRow("half steps") << 2'400.0 << 5 << 500.0
                                << "0.0 Mbps|0.5 Mbps|1.0 Mbps|1.5 Mbps|2.0 Mbps|2.5 Mbps";
    QTest::newRow("Gbps") << 9'100'000.0 << 5 << 2'000'000.0
                          << "0 Gbps|2 Gbps|4 Gbps|6 Gbps|8 Gbps|10 Gbps";
    QTest::newRow("one tick") << 333.0 << 1 << 500.0 << "0 kbps|500 kbps";
  }
  void axis() {
    QFETCH(double, max);
    QFETCH(int, maxTicks);
    QFETCH(double, step);
    QFETCH(QString, labels);
    const RateAxis a = MakeRateAxis(max, maxTicks);
    QCOMPARE(a.step, step);
    QVERIFY(a.ticks <= maxTicks);
    // The top may lie above the maximum but not below it, or the curve would leave the plot: a
    // maximum of 7 with step 2 ends at 8.
    QVERIFY(a.top() >= max);
    QStringList got;
    for (const auto& l : a.labels) got << QString::fromStdString(l);
    QCOMPARE(got.join('|'), labels);
  }

  // Berlin: 29 March 2026 has 23 hours, 25 October 2026 has 25.
  void periods_data() {
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("startDay");
    QTest::addColumn<qint64>("todayFrom");
    // Lengths are given in seconds so that the clock changes show: 82800 is 23 hours, 86400 is 24
    // and 90000 is 25. Code that stepped back by a fixed 86400 would miss midnight on those rows.
    QTest::addColumn<qint64>("todayLength");
    QTest::addColumn<qint64>("yesterdayLength");
    // The month runs to its full end, beyond now. With a start day of 15, January 10 still belongs
    // to the month begun on December 15, so the start can fall in the previous year.
    QTest::addColumn<qint64>("monthFrom");
    QTest::addColumn<qint64>("monthTo");
    QTest::addColumn<qint64>("lastMonthFrom");
    // 2026-03-29 12:00 CEST
    QTest::newRow("spring day") << qint64(1774778400) << 1 << qint64(1774738800) << qint64(82800)
                                << qint64(86400) << qint64(1772319600) << qint64(1774994400)
                                << qint64(1769900400);
    // 2026-03-30 12:00: yesterday was the short day
    QTest::newRow("after spring day")
        << qint64(1774864800) << 1 << qint64(1774821600) << qint64(86400) << qint64(82800)
        << qint64(1772319600) << qint64(1774994400) << qint64(1769900400);
    // 2026-10-25 12:00 CET
    QTest::newRow("autumn day") << qint64(1792926000) << 1 << qint64(1792879200) << qint64(90000)
                                << qint64(86400) << qint64(1790805600) << qint64(1793487600)
                                << qint64(1788213600);
    // 2026-01-10 with months from the 15th: December 15 to January 15, and before.
    QTest::newRow("start day before it")
        << qint64(1768046400) << 15 << qint64(1767999600) << qint64(86400) << qint64(86400)
        << qint64(1765753200) << qint64(1768431600) << qint64(1763161200);
  }
  void periods() {
    // Must be in place before PeriodsAt works out local midnights; the expected values hold for
    // this zone only.
    vorn::test::ScopedTimeZone tz("Europe/Berlin");
    QFETCH(qint64, now);
    QFETCH(int, startDay);
    QFETCH(qint64, todayFrom);
    QFETCH(qint64, todayLength);
    QFETCH(qint64, yesterdayLength);
    QFETCH(qint64, monthFrom);
    QFETCH(qint64, monthTo);
    QFETCH(qint64, lastMonthFrom);
    const TotalsPeriods p = PeriodsAt(now, startDay);
    QCOMPARE(p.today.fromUtc, todayFrom);
    QCOMPARE(p.today.toUtc - p.today.fromUtc, todayLength);
    // Neighbouring periods have to meet exactly, here and for the months below, so that no time
    // between them goes uncounted.
    QCOMPARE(p.yesterday.toUtc, p.today.fromUtc);
    QCOMPARE(p.yesterday.toUtc - p.yesterday.fromUtc, yesterdayLength);
    QCOMPARE(p.thisMonth.fromUtc, monthFrom);
    QCOMPARE(p.thisMonth.toUtc, monthTo);
    QCOMPARE(p.lastMonth.fromUtc, lastMonthFrom);
    QCOMPARE(p.lastMonth.toUtc, p.thisMonth.fromUtc);
  }
};

// No application object is created, since nothing here needs widgets or an event loop.
QTEST_APPLESS_MAIN(TestUsageWindowUnits)
#include "test_usage_window_units.moc"
