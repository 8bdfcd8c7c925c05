// SPDX-License-Identifier: GPL-3.0-or-later
// What the graph draws: ranges, the join of stored minutes and live seconds,
// gaps, time ticks, and the live sampler's counting.
#include <QtTest>

#include "support/fake_tables.h"
#include "usage/window/fake_usage_source.h"
#include "usage/window/graph_model.h"
#include "usage/window/live_sampler.h"
#include "usage/store/link_address.h"

using namespace vorn::usage;
using vorn::test::Row;

namespace {

// 2026-12-18 12:00:00 UTC, a multiple of 60.
constexpr int64_t kNow = 1797595200;

using Rows = std::vector<StoredRow>;
using Lives = std::vector<LiveSample>;

// "start-end@rx/tx" per point, seconds relative to kNow; runs split by " | ".
QString Shape(const GraphSeries& s) {
  // Flattens a series into one line of text, so a data row can state points, gaps and rates
  // together. A series without points gives an empty string.
  QStringList runs;
  for (const auto& [a, b] : Runs(s)) {
    QStringList pts;
    // Runs gives first and last index, both inclusive, so a run of one point has a equal to b.
    for (std::size_t i = a; i <= b; ++i) {
      const GraphPoint& p = s.points[i];
      pts << QStringLiteral("%1%2..%3@%4/%5")
                 .arg(p.live ? "L" : "")
                 .arg(p.startUtc - kNow)
                 .arg(p.endUtc - kNow)
                 .arg(p.rxKbps)
                 .arg(p.txKbps);
    }
    runs << pts.join(' ');
  }
  return runs.join(" | ");
}

}  // namespace

// addColumn and QFETCH carry these types in a QVariant, which needs them declared as metatypes at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(Lives)
Q_DECLARE_METATYPE(GraphRange)

class TestUsageGraphModel : public QObject {
  Q_OBJECT

 private slots:
  // A live sample of 125'000 bytes in one second is also 1000 kbps (125'000 * 8 / 1000), so stored
  // and live points can be compared at a glance.
  void series_data() {
    QTest::addColumn<GraphRange>("range");
    QTest::addColumn<Rows>("stored");
    QTest::addColumn<Lives>("live");
    QTest::addColumn<QString>("shape");
    // 7.5 MB a minute is 1000 kbps.
    QTest::newRow("minutes touching: one run")
        << GraphRange::Day
        << Rows{Row(kNow - 180, 60, 7'500'000, 750'000), Row(kNow - 120, 60, 0, 75'000)} << Lives{}
        << "-180..-120@1000/100 -120..-60@0/10";
    // Nothing covers -180..-120, so the two points land in separate runs instead of being joined
    // across the hole.
    QTest::newRow("a missing minute is a gap")
        << GraphRange::Day
        << Rows{Row(kNow - 240, 60, 7'500'000, 0), Row(kNow - 120, 60, 7'500'000, 0)} << Lives{}
        << "-240..-180@1000/0 | -120..-60@1000/0";
    // 3'750'000 bytes over the 30 seconds read is 1000 kbps. Dividing by the full minute would
    // give 500. The point still spans the whole minute.
    QTest::newRow("part of a minute read: rate over the seconds read")
        << GraphRange::Day << Rows{Row(kNow - 60, 30, 3'750'000, 0)} << Lives{} << "-60..0@1000/0";
    // Of the 12.5 MB in the row, 5 MB are gap bytes. They are taken off first, and the remaining
    // 7.5 MB over 60 seconds give 1000 kbps.
    QTest::newRow("gap bytes have no rate")
        << GraphRange::Day << Rows{Row(kNow - 60, 60, 7'500'000 + 5'000'000, 0, 5'000'000, 0)}
        << Lives{} << "-60..0@1000/0";
    // The left edge is at -600. The row ending at -640 is dropped, while the one from -630 to -570
    // crosses the edge and keeps its own start rather than being clipped.
    QTest::newRow("rows before the range are left out, one cut by the edge kept")
        << GraphRange::TenMinutes
        << Rows{Row(kNow - 700, 60, 7'500'000, 0), Row(kNow - 630, 60, 7'500'000, 0)} << Lives{}
        << "-630..-570@1000/0";
    QTest::newRow("live seconds join the stored minutes")
        << GraphRange::TenMinutes
        << Rows{Row(kNow - 180, 60, 7'500'000, 0), Row(kNow - 120, 60, 7'500'000, 0)}
        << Lives{{kNow - 60, kNow - 59, 125'000, 0}, {kNow - 59, kNow - 58, 250'000, 12'500}}
        << "-180..-120@1000/0 -120..-60@1000/0 L-60..-59@1000/0 L-59..-58@2000/100";
    // The stored minute would reach 0 but is cut at -30, where live data begins. Its rate stays
    // 1000, as only the end moves and not the bytes per second.
    QTest::newRow("a minute running past the first live second ends there")
        << GraphRange::TenMinutes << Rows{Row(kNow - 60, 60, 7'500'000, 0)}
        << Lives{{kNow - 30, kNow - 29, 125'000, 0}} << "-60..-30@1000/0 L-30..-29@1000/0";
    // The first live second starts at -90, which cuts the first minute there and drops the second,
    // since it begins later. The hole from -89 to -30 stays a gap even though a stored minute
    // covers part of it.
    QTest::newRow("a minute stored after the live start is not drawn twice")
        << GraphRange::TenMinutes
        << Rows{Row(kNow - 120, 60, 7'500'000, 0), Row(kNow - 60, 60, 7'500'000, 0)}
        << Lives{{kNow - 90, kNow - 89, 125'000, 0}, {kNow - 30, kNow - 29, 125'000, 0}}
        << "-120..-90@1000/0 L-90..-89@1000/0 | L-30..-29@1000/0";
    // 375'000 bytes over three seconds is 125'000 a second, so one wide point at 1000 kbps and not
    // a one-second peak of 3000.
    QTest::newRow("a late read spreads its bytes")
        << GraphRange::TenMinutes << Rows{} << Lives{{kNow - 4, kNow - 1, 375'000, 0}}
        << "L-4..-1@1000/0";
    QTest::newRow("the day range draws no live seconds")
        << GraphRange::Day << Rows{} << Lives{{kNow - 4, kNow - 3, 125'000, 0}} << "";
    // 450 MB in 3600 seconds is 1000 kbps. An hour stored with no traffic is a point at zero that
    // continues the run, unlike an hour with no row.
    QTest::newRow("hours of the month range")
        << GraphRange::Month
        << Rows{Row(kNow - 7200, 3600, 450'000'000, 0), Row(kNow - 3600, 3600, 0, 0)} << Lives{}
        << "-7200..-3600@1000/0 -3600..0@0/0";
  }
  void series() {
    vorn::test::ScopedTimeZone tz("UTC");
    QFETCH(GraphRange, range);
    QFETCH(Rows, stored);
    QFETCH(Lives, live);
    QFETCH(QString, shape);
    const GraphSeries s = BuildSeries(range, kNow, stored, live);
    QCOMPARE(s.toUtc, kNow);
    QCOMPARE(s.toUtc - s.fromUtc, ShapeOf(range).spanSeconds);
    QCOMPARE(Shape(s), shape);
    // The maximum covers both directions, and for a series without points it has to be 0.
    double max = 0;
    for (const GraphPoint& p : s.points) max = std::max({max, p.rxKbps, p.txKbps});
    QCOMPARE(s.maxKbps, max);
  }

  void storedFromCoversTheLeftEdge() {
    // Casting the counter visits each range only while the enumerators run from 0 without holes up
    // to kGraphRangeCount.
    for (int r = 0; r < kGraphRangeCount; ++r) {
      const auto range = static_cast<GraphRange>(r);
      // Reading must begin at least one whole row before the left edge, or a row that starts ahead
      // of the edge and runs into the range would not be loaded.
      QVERIFY(StoredFrom(range, kNow) <=
              kNow - ShapeOf(range).spanSeconds - NominalSeconds(ShapeOf(range).tier));
    }
  }

  // A day row lasts until the next local midnight: 23 hours on a spring DST day.
  void dayRowsFollowLocalDays() {
    // The short day exists only in a zone with this clock change; under UTC the middle row would
    // last 24 hours.
    vorn::test::ScopedTimeZone tz("Europe/Berlin");
    const int64_t spring = 1774738800;  // 2026-03-29 00:00 CET
    const GraphSeries s =
        BuildSeries(GraphRange::Year, spring + 2 * 86400,
                    Rows{Row(spring - 86400, 86400, 0, 0), Row(spring, 82800, 0, 0),
                         Row(spring + 82800, 86400, 0, 0)},
                    {});
    QCOMPARE(s.points.size(), std::size_t(3));
    // 82800 seconds are 23 hours. With a fixed 86400 the middle day would end 3600 seconds after
    // the next one starts.
    QCOMPARE(s.points[1].endUtc - s.points[1].startUtc, int64_t(82800));
    QCOMPARE(Runs(s).size(), std::size_t(1));  // touching across the short day
  }

  void pointAt_data() {
    QTest::addColumn<qint64>("t");
    QTest::addColumn<int>("index");  // -1: none
    QTest::newRow("before any") << qint64(kNow - 500) << -1;
    QTest::newRow("first's start") << qint64(kNow - 240) << 0;
    QTest::newRow("first's last second") << qint64(kNow - 181) << 0;
    QTest::newRow("in the gap") << qint64(kNow - 150) << -1;
    QTest::newRow("second") << qint64(kNow - 100) << 1;
    QTest::newRow("after all") << qint64(kNow - 1) << -1;
  }
  void pointAt() {
    QFETCH(qint64, t);
    QFETCH(int, index);
    const GraphSeries s = BuildSeries(
        GraphRange::Day, kNow, Rows{Row(kNow - 240, 60, 1, 1), Row(kNow - 120, 60, 1, 1)}, {});
    const auto got = PointAt(s, t);
    // An empty optional becomes -1, so that "none" fits in the same int column as a real index.
    QCOMPARE(got ? static_cast<int>(*got) : -1, index);
  }

  void ticks_data() {
    QTest::addColumn<GraphRange>("range");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<double>("minSpacing");
    QTest::addColumn<QString>("labels");
    // The window runs from 11:50:30 to 12:00:30, so 11:50 is already outside and 12:00 inside. At
    // least 100 seconds apart leads to steps of two minutes.
    QTest::newRow("ten minutes, every two")
        << GraphRange::TenMinutes << qint64(kNow + 30) << 100.0 << "11:52 11:54 11:56 11:58 12:00";
    // The window starts and ends at 12:00. The tick on the left edge is listed, the one on the
    // right edge is not.
    QTest::newRow("a day, every four hours")
        << GraphRange::Day << qint64(kNow) << 4.0 * 3600 << "12:00 16:00 20:00 00:00 04:00 08:00";
    // 30 days to 1 December: none at the 31st beside the 1st.
    QTest::newRow("thirty days, every five")
        << GraphRange::Month << qint64(1796083200 + 43200) << 3.0 * 86400
        << "06 Nov 11 Nov 16 Nov 21 Nov 26 Nov 01 Dec";
    // The window starts on 18 December 2025, so the first tick is January, labelled with its year
    // instead of the month name.
    QTest::newRow("a year, every two months, the year at January")
        << GraphRange::Year << qint64(kNow) << 40.0 * 86400 << "2026 Mar May Jul Sep Nov";
    // Now is 2 March 2026 at noon, so the window opens just after 1 March 2025 and the first tick
    // is April.
    QTest::newRow("a year, monthly")
        << GraphRange::Year << qint64(1767225600 + 43200 + 86400 * 60) << 20.0 * 86400
        << "Apr May Jun Jul Aug Sep Oct Nov Dec 2026 Feb Mar";
  }
  void ticks() {
    vorn::test::ScopedTimeZone tz("UTC");
    QFETCH(GraphRange, range);
    QFETCH(qint64, now);
    QFETCH(double, minSpacing);
    QFETCH(QString, labels);
    QStringList got;
    int64_t last = 0;
    for (const TimeTick& t : TimeTicks(range, now - ShapeOf(range).spanSeconds, now, minSpacing)) {
      got << QString::fromStdString(t.label);
      // 0 means no tick yet, so the first one is not measured. The factor lets neighbours stand up
      // to a tenth closer than asked.
      if (last)
        QVERIFY2(t.utc - last >= minSpacing * 0.9, qPrintable(QString::fromStdString(t.label)));
      last = t.utc;
    }
    QCOMPARE(got.join(' '), labels);
  }

  void sampler_data() {
    // Readings of one name: time, in, out, generation, 64-bit and the card
    // behind it (the last byte of its address; 1 when not given).
    QTest::addColumn<QList<QList<qint64>>>("readings");
    QTest::addColumn<QString>("samples");  // of card 1: start..end:rx/tx relative to the first reading
    // The first reading only sets the base, so three readings give two samples, each the
    // difference to the reading before.
    QTest::newRow("per second") << QList<QList<qint64>>{{0, 1000, 50, 1, 1},
                                                        {1, 3000, 150, 1, 1},
                                                        {2, 3500, 150, 1, 1}}
                                << "0..1:2000/100 1..2:500/0";
    QTest::newRow("two reads in one second add up")
        << QList<QList<qint64>>{{0, 0, 0, 1, 1}, {1, 100, 0, 1, 1}, {1, 250, 0, 1, 1}}
        << "0..1:250/0";
    QTest::newRow("a late read covers its seconds")
        << QList<QList<qint64>>{{0, 0, 0, 1, 1}, {3, 300, 30, 1, 1}} << "0..3:300/30";
    // Nine seconds without a reading produce no sample, but the reading at 9 becomes the new base:
    // 1000 - 900 = 100.
    QTest::newRow("unseen too long: a gap")
        << QList<QList<qint64>>{{0, 0, 0, 1, 1}, {9, 900, 0, 1, 1}, {10, 1000, 0, 1, 1}}
        << "9..10:100/0";
    // With a new generation the old value is no base, so the whole new reading counts: 40 in and 7
    // out.
    QTest::newRow("a new link behind the name counts from its new value")
        << QList<QList<qint64>>{{0, 5000, 5000, 1, 1}, {1, 40, 7, 2, 1}} << "0..1:40/7";
    QTest::newRow("a 64-bit counter that fell started again")
        << QList<QList<qint64>>{{0, 5000, 5000, 1, 1}, {1, 40, 7, 1, 1}} << "0..1:40/7";
    // 4294967296 - 4294967000 + 100 = 396. A lower value counts as a wrap here, whereas a 64-bit
    // counter that falls is taken as restarted.
    QTest::newRow("a 32-bit counter wraps")
        << QList<QList<qint64>>{{0, 4294967000, 0, 0, 0}, {1, 100, 0, 0, 0}} << "0..1:396/0";
    // Once card 2 holds the name, asking for card 1 yields nothing, not even the second it had
    // before the change.
    QTest::newRow("another card behind the name: none of its seconds")
        << QList<QList<qint64>>{{0, 0, 0, 1, 1, 1}, {1, 100, 0, 1, 1, 1}, {2, 50, 0, 2, 1, 2}}
        << "";
    // Card 1 returns with generation 3, so its 70 bytes count in full. Its earlier sample 0..1
    // does not come back.
    QTest::newRow("the card back: its seconds from then on")
        << QList<QList<qint64>>{{0, 0, 0, 1, 1, 1},
                                {1, 100, 0, 1, 1, 1},
                                {2, 50, 0, 2, 1, 2},
                                {3, 70, 0, 3, 1, 1},
                                {4, 90, 0, 3, 1, 1}}
        << "2..3:70/0 3..4:20/0";
    QTest::newRow("beyond 32 bits")
        << QList<QList<qint64>>{{0, 0x100000000LL, 0, 1, 1}, {1, 0x300000000LL, 0, 1, 1}}
        << "0..1:8589934592/0";
  }
  void sampler() {
    QFETCH(QList<QList<qint64>>, readings);
    QFETCH(QString, samples);
    // The address as the row has it: no kernel asked.
    int asked = 0;
    // The sampler gets the address through this callback, which also counts its calls for the
    // check after the loop.
    LiveSampler sampler([&asked](const vorn::MIB_IFROW& row, std::string_view) {
      ++asked;
      return MacText(row.bPhysAddr, row.dwPhysAddrLen);
    });
    int generations = 0;
    // No reading uses this value, so the first one always counts as a new generation. 0 would not
    // do, as the 32-bit row uses it.
    uint32_t generation = UINT32_MAX;
    for (const QList<qint64>& r : readings) {
      const uint8_t card = static_cast<uint8_t>(r.value(5, 1));
      vorn::MIB_IFROW row = vorn::test::MakeIfRow(2, "eth0", 0, 0, {0x52, 0x54, 0, 0, 0, card});
      if (r[4])
        vorn::test::SetCounters64(row, static_cast<uint64_t>(r[1]), static_cast<uint64_t>(r[2]));
      else {
        // Only the 32-bit fields are filled, which leaves the sampler no 64-bit counter to read.
        row.dwInOctets = static_cast<uint32_t>(r[1]);
        row.dwOutOctets = static_cast<uint32_t>(r[2]);
      }
      row.dwLinkGeneration = static_cast<uint32_t>(r[3]);
      generations += row.dwLinkGeneration != generation;
      generation = row.dwLinkGeneration;
      sampler.Add(kNow + r[0], &row, 1);
    }
    QCOMPARE(asked, generations);  // once per link generation, not per reading
    QStringList got;
    for (const LiveSample& s : sampler.Samples("eth0", "52:54:00:00:00:01"))
      got << QStringLiteral("%1..%2:%3/%4")
                 .arg(s.startUtc - kNow)
                 .arg(s.endUtc - kNow)
                 .arg(s.rxBytes)
                 .arg(s.txBytes);
    QCOMPARE(got.join(' '), samples);
    // Both name and address must match: another name, or the right name with an empty address,
    // gives no samples.
    QVERIFY(sampler.Samples("eth1", "52:54:00:00:00:01").empty());
    QVERIFY(sampler.Samples("eth0", "").empty());
  }

  void samplerKeepsTenMinutes() {
    LiveSampler sampler([](const vorn::MIB_IFROW&, std::string_view) { return std::string(); });
    // 2001 readings a second apart, far more than the ten minutes needed, so old samples have to
    // be dropped along the way.
    for (int64_t t = 0; t <= 2000; ++t) {
      vorn::MIB_IFROW row = vorn::test::MakeIfRow(2, "eth0", 0, 0);
      vorn::test::SetCounters64(row, static_cast<uint64_t>(t) * 10, 0);
      sampler.Add(kNow + t, &row, 1);
    }
    const auto s = sampler.Samples("eth0", "");
    QVERIFY(!s.empty());
    QCOMPARE(s.back().endUtc, kNow + 2000);
    // These two checks bound the history from both sides: nothing that ended before the keep time,
    // yet enough to reach back the full 600 seconds the graph draws.
    QVERIFY(s.front().endUtc >= kNow + 2000 - LiveSampler::kKeepSeconds);
    QVERIFY(s.front().startUtc <= kNow + 2000 - 600);  // ten minutes are all there
  }
};

// These tests only compute, with no window or event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestUsageGraphModel)
#include "test_usage_graph_model.moc"
