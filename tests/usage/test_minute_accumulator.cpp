// SPDX-License-Identifier: GPL-3.0-or-later
// The exactness rules of the per-minute accumulator, over a fake clock and
// fake table rows, resolved and written through a real store in a private
// folder: counter restarts, re-created links, restarts of the recorder,
// new boots, late passes, suspends and clocks that jump.

#include <QtTest>
#include <algorithm>
#include <cstring>

#include "monitor/rate_figures.h"
#include "usage/recorder/minute_accumulator.h"
#include "usage/store/usage_store.h"
#include "usage_fixture.h"

using namespace vorn;
using namespace vorn::usage;
using vorn::test::Utc;

namespace {

// One reading: how far each clock moved since the last (ms) and the link
// as the table shows it (tx is always twice rx).
struct Step {
  // The clocks and rx come first because First, After and Clocks fill them by position; a field
  // put before rx would shift their values. The three clocks move apart on purpose: wall alone
  // jumping is a clock that was set, wall and boot running ahead of mono is a suspend.
  int64_t dWall = 1000, dMono = 1000, dBoot = 1000;
  uint64_t rx = 0;
  uint32_t gen = 1;
  uint8_t mac = 1;  // last byte of the address
  const char* name = "eth0";
  uint32_t index = 1;
  // When false the pass gets an empty table, and the rest of the step matters only for its clocks.
  bool present = true;
  bool wide = true;
};
using Steps = std::vector<Step>;

// Moves no clock, so the first pass falls exactly on the case's startSecond and uptimeMs.
Step First(uint64_t rx) {
  return {0, 0, 0, rx};
}
Step After(uint64_t rx) {
  return {1000, 1000, 1000, rx};
}
Step Clocks(int64_t wall, int64_t mono, int64_t boot, uint64_t rx) {
  return {wall, mono, boot, rx};
}
Step With(Step s, uint32_t gen, uint8_t mac, const char* name = "eth0") {
  s.gen = gen;
  s.mac = mac;
  s.name = name;
  return s;
}

// The row is built from zeroes, which also gives the name its terminating NUL: dwDescrLen counts
// that byte, while the copy leaves it out.
MIB_IFROW Row(const Step& s) {
  MIB_IFROW r{};
  r.dwIndex = s.index;
  r.dwLinkGeneration = s.gen;
  const uint64_t tx = s.rx * 2;
  // A narrow row carries just the low 32 bits and says so by leaving the flag out. That lets the
  // accumulator tell a wrap from a restart. Since tx is doubled before the cut, it wraps on its
  // own: 4294967000 doubled is kept as 4294966704.
  r.dwCounterFlags = s.wide ? kCounters64 : 0;
  r.dwInOctets = static_cast<uint32_t>(s.rx);
  r.dwOutOctets = static_cast<uint32_t>(tx);
  r.dwInOctetsHigh = s.wide ? static_cast<uint32_t>(s.rx >> 32) : 0;
  r.dwOutOctetsHigh = s.wide ? static_cast<uint32_t>(tx >> 32) : 0;
  r.dwPhysAddrLen = 6;
  const uint8_t mac[6] = {2, 0, 0, 0, 0, s.mac};
  std::memcpy(r.bPhysAddr, mac, 6);
  r.dwDescrLen = static_cast<uint32_t>(std::strlen(s.name) + 1);
  std::memcpy(r.bDescr, s.name, std::strlen(s.name));
  return r;
}

struct Summary {
  std::size_t rows = 0;
  uint64_t rx = 0, tx = 0, gapRx = 0, peak = 0;
  // The extremes let the first row set both ends. With no rows they stay as they are, so a case
  // that wrongly writes nothing fails on its minutes too.
  int64_t seconds = 0, firstMinute = INT64_MAX, lastMinute = INT64_MIN;
};

Summary Summarise(const std::vector<UsageRow>& rows, int64_t minute0) {
  Summary s;
  for (const UsageRow& r : rows) {
    ++s.rows;
    s.rx += r.rxBytes;
    s.tx += r.txBytes;
    s.gapRx += r.gapRxBytes;
    s.peak = std::max(s.peak, r.rxPeakKbps);
    s.seconds += r.seconds;
    // Row starts lie on whole minutes, so the division is exact before minute0 as well: a row 120
    // s earlier gives -2.
    s.firstMinute = std::min(s.firstMinute, (r.startUtc - minute0) / 60);
    s.lastMinute = std::max(s.lastMinute, (r.startUtc - minute0) / 60);
  }
  return s;
}

// Builds an accumulator for the boot "boot-now"; a stored state with the same id is therefore a
// restart within one boot, with another id a new boot. The store is captured by reference and has
// to outlive the accumulator.
MinuteAccumulator MakeAccumulator(UsageStore& store, StoredState stored, uint64_t speedMbps) {
  return MinuteAccumulator(
      "boot-now", std::move(stored),
      [speedMbps](const MIB_IFROW& row, std::string_view) {
        // The address comes from the row, so a step's mac decides which stored interface a link
        // resolves to. Kind and speed are fixed for the whole case.
        return LinkFacts{MacText(row.bPhysAddr, row.dwPhysAddrLen), "physical", speedMbps};
      },
      [&store](const std::string& n, const std::string& m, const std::string& k, int64_t f,
               std::span<const int64_t> inUse) {
        return store.FindOrAddInterface(n, m, k, f, inUse);
      });
}

}  // namespace

// Lets QTest carry the steps as a data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Steps)

class TestMinuteAccumulator : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    vorn::test::UseBerlinTime();
    QVERIFY(dir_.isValid());
  }

  void rules_data() {
    QTest::addColumn<int>("startSecond");     // of the first pass, in the minute
    QTest::addColumn<QString>("storedBoot");  // "" first run, "boot-now" same boot
    QTest::addColumn<qint64>("storedRx");     // -1: no counters stored
    QTest::addColumn<int>("storedIndex");
    QTest::addColumn<qint64>("uptimeMs");  // boot-time clock at the first pass
    QTest::addColumn<qint64>("speedMbps");
    QTest::addColumn<Steps>("steps");
    // What the minutes hold in the end:
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("rx");
    QTest::addColumn<qint64>("gapRx");
    QTest::addColumn<qint64>("peak");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("firstMinute");  // relative to the first pass's
    QTest::addColumn<qint64>("lastMinute");
    QTest::addColumn<int>("interfaces");
    QTest::addColumn<qint64>("tx");  // -1: twice rx, as the steps move it

    const qint64 up = 3600000;
    // The first reading is only a starting point: 500 + 1000 = 1500 bytes over two seconds. Peaks
    // are in kilobits, so the faster second, 1000 bytes, gives 8.
    QTest::newRow("steady passes")
        << 10 << "" << -1LL << 1 << up << 0LL << Steps{First(1000), After(1500), After(2500)} << 1
        << 1500LL << 0LL << 8LL << 2LL << 0LL << 0LL << 1 << -1LL;
    // The drop to 200 is a new starting point and adds nothing itself: 4000 before it and 500
    // after it make 4500, in two counted seconds of three.
    QTest::newRow("counter restart counts from its new value")
        << 10 << "" << -1LL << 1 << up << 0LL
        << Steps{First(1000), After(5000), After(200), After(700)} << 1 << 4500LL << 0LL << 32LL
        << 2LL << 0LL << 0LL << 1 << -1LL;
    // Generation 2 ends the old link even though the index is the same: 2000 + 500 bytes, each
    // part in its own row. The new address makes a second interface.
    QTest::newRow("re-created link at the old index")
        << 10 << "" << -1LL << 1 << up << 0LL
        << Steps{First(1000), After(3000), With(After(100), 2, 9), With(After(600), 2, 9)} << 2
        << 2500LL << 0LL << 16LL << 2LL << 0LL << 0LL << 2 << -1LL;
    // Same figures as above, but name and address lead back to the stored interface. Two rows for
    // the same minute and interface are expected here.
    QTest::newRow("re-created link with its name and address")
        << 10 << "" << -1LL << 1 << up << 0LL
        << Steps{First(1000), After(3000), With(After(100), 2, 1), With(After(600), 2, 1)} << 2
        << 2500LL << 0LL << 16LL << 2LL << 0LL << 0LL << 1 << -1LL;
    // The generation stays 1, so the counters run on across the rename and its second counts like
    // any other.
    QTest::newRow("renamed link keeps its history")
        << 10 << "" << -1LL << 1 << up << 0LL
        << Steps{First(1000), After(2000), With(After(3000), 1, 1, "wan0")} << 1 << 2000LL << 0LL
        << 8LL << 2LL << 0LL << 0LL << 1 << -1LL;
    Step narrow0 = First(4294967000u), narrow1 = After(200);
    narrow0.wide = narrow1.wide = false;
    // From 4294967000 there are 296 bytes to the wrap at 4294967296, then 200 more: 496.
    QTest::newRow("32-bit counter wraps")
        << 10 << "" << -1LL << 1 << up << 0LL << Steps{narrow0, narrow1} << 1 << 496LL << 0LL << 4LL
        << 1LL << 0LL << 0LL << 1 << -1LL;
    QTest::newRow("late pass: spread, no peak")
        << 10 << "" << -1LL << 1 << up << 0LL
        << Steps{First(1000), After(2000), Clocks(5000, 5000, 5000, 7000)} << 1 << 6000LL << 0LL
        << 8LL << 6LL << 0LL << 0LL << 1 << -1LL;
    // The normal second brings 600 bytes, 4.8 kbps, rounded to 5. The next pass covers 09:00:59 to
    // 09:01:03, so its 4000 bytes split into 1000 and 3000 over two minutes. At 1000 bytes a
    // second they would show a peak of 8 if a late pass could set one.
    QTest::newRow("late pass across a minute")
        << 58 << "" << -1LL << 1 << up << 0LL
        << Steps{First(1000), After(1600), Clocks(4000, 4000, 4000, 5600)} << 2 << 4600LL << 0LL
        << 5LL << 5LL << 0LL << 1LL << 1 << -1LL;
    // The boot clock moved 3601 s but the monotonic one just 1 s, which marks the sleep. 09:00:11
    // to 10:00:12 touches 61 minutes, at 100 bytes a second. The gap adds bytes but no counted
    // seconds, so seconds stays 1.
    QTest::newRow("suspend: a gap over the hour asleep, no peak")
        << 10 << "" << -1LL << 1 << up << 0LL
        << Steps{First(1000), After(2000), Clocks(3601000, 1000, 3601000, 2000 + 360100)} << 61
        << 361100LL << 360100LL << 8LL << 1LL << 0LL << 60LL << 1 << -1LL;
    // The wall clock now reads 08:00:11, yet both seconds stay in minute 0; nothing is written for
    // the hour that was already passed.
    QTest::newRow("clock set back an hour: no stored minute again")
        << 10 << "" << -1LL << 1 << up << 0LL
        << Steps{First(1000), Clocks(-3599000, 1000, 1000, 2000), After(3000)} << 1 << 2000LL << 0LL
        << 8LL << 2LL << 0LL << 0LL << 1 << -1LL;
    // The monotonic clock says one second went by, so the bytes are an ordinary second with a
    // peak, put in the minute of the new time, 10:00.
    QTest::newRow("clock set forward an hour: no spread")
        << 10 << "" << -1LL << 1 << up << 0LL
        << Steps{First(1000), Clocks(3601000, 1000, 1000, 2000)} << 1 << 1000LL << 0LL << 8LL << 1LL
        << 60LL << 60LL << 1 << -1LL;
    // Stored 1000 against a first reading of 5000 gives 4000 gap bytes; the 500 that follow were
    // watched and so set the peak of 4.
    QTest::newRow("restart in the same boot: gap at the restart minute")
        << 10 << "boot-now" << 1000LL << 1 << up << 0LL << Steps{First(5000), After(5500)} << 1
        << 4500LL << 4000LL << 4LL << 1LL << 0LL << 0LL << 1 << -1LL;
    QTest::newRow("restart, counters lower: nothing for the time off")
        << 10 << "boot-now" << 1000LL << 1 << up << 0LL << Steps{First(300), After(800)} << 1
        << 500LL << 0LL << 4LL << 1LL << 0LL << 0LL << 1 << -1LL;
    // The stored counters belong to index 7 and the row has index 1, so the two values can't be
    // compared, although the interface is the same.
    QTest::newRow("restart, another index: nothing for the time off")
        << 10 << "boot-now" << 1000LL << 7 << up << 0LL << Steps{First(5000), After(5500)} << 1
        << 500LL << 0LL << 4LL << 1LL << 0LL << 0LL << 1 << -1LL;
    // The stored counters are from another boot and are not subtracted. Up for 120 s at 09:00:10,
    // the link's 120000 bytes are spread back to 08:58:10, hence rows for minutes -2, -1 and 0.
    QTest::newRow("new boot: the counters since boot, as a gap")
        << 10 << "boot-old" << 999999LL << 1 << 120000LL << 0LL
        << Steps{First(120000), After(121000)} << 3 << 121000LL << 120000LL << 8LL << 1LL << -2LL
        << 0LL << 1 << -1LL;
    // 1 Mbps is 125000 bytes a second, so 120 s of uptime allow 15000000 bytes. Each direction is
    // capped by itself: rx 20000000 and tx 40000000 both come down to 15000000. That is why tx is
    // given here and is not twice rx.
    QTest::newRow("new boot: no more than the link's speed")
        << 10 << "boot-old" << -1LL << 1 << 120000LL << 1LL
        << Steps{First(20000000), After(20001000)} << 3 << 15001000LL << 15000000LL << 8LL << 1LL
        << -2LL << 0LL << 1 << 15002000LL;
    // With no stored boot, nothing tells when the five billion bytes moved, so they are left out.
    // The value also needs more than 32 bits.
    QTest::newRow("first run: the counters as they are")
        << 10 << "" << -1LL << 1 << up << 0LL << Steps{First(5000000000), After(5000001000)} << 1
        << 1000LL << 0LL << 8LL << 1LL << 0LL << 0LL << 1 << -1LL;
    // Its rx of 0 is not read as a restart, as the pass sees no row at all.
    Step gone = After(0);
    gone.present = false;
    // 2000 to 50000 happened out of sight and under another generation, so it is dropped: 1000
    // before and 1000 after remain.
    QTest::newRow("link gone and back: counts from its new value")
        << 10 << "" << -1LL << 1 << up << 0LL
        << Steps{First(1000), After(2000), gone, With(After(50000), 2, 1), With(After(51000), 2, 1)}
        << 2 << 2000LL << 0LL << 8LL << 2LL << 0LL << 0LL << 1 << -1LL;
  }
  void rules() {
    QFETCH(int, startSecond);
    QFETCH(QString, storedBoot);
    QFETCH(qint64, storedRx);
    QFETCH(int, storedIndex);
    QFETCH(qint64, uptimeMs);
    QFETCH(qint64, speedMbps);
    QFETCH(Steps, steps);
    QFETCH(int, rows);
    QFETCH(qint64, rx);
    QFETCH(qint64, gapRx);
    QFETCH(qint64, peak);
    QFETCH(qint64, seconds);
    QFETCH(qint64, firstMinute);
    QFETCH(qint64, lastMinute);
    QFETCH(int, interfaces);
    QFETCH(qint64, tx);

    // A folder for each data row keeps stores apart; a shared one would carry interfaces over and
    // spoil the interface count.
    auto store = UsageStore::Open(
        dir_.path().toStdString() + "/" + QTest::currentDataTag() + "/usage.sqlite3",
        UsageStore::Mode::Write);
    StoredState stored;
    if (!storedBoot.isEmpty()) stored.bootId = storedBoot.toStdString();
    if (storedRx >= 0) {
      // Name and address match what Row makes for a default Step, so the accumulator resolves eth0
      // to this id and finds the counters below.
      const int64_t id = store->FindOrAddInterface("eth0", "02:00:00:00:00:01", "physical", 0);
      stored.counters.push_back({id, static_cast<uint32_t>(storedIndex),
                                 static_cast<uint64_t>(storedRx),
                                 static_cast<uint64_t>(storedRx) * 2, 0});
    }
    const int64_t minute0 = Utc("2026-01-15 09:00");
    PassClock clock{(minute0 + startSecond) * 1000, 5000000, uptimeMs};
    auto acc = MakeAccumulator(*store, stored, static_cast<uint64_t>(speedMbps));
    std::vector<UsageRow> written;
    for (const Step& s : steps) {
      clock.wallMs += s.dWall;
      clock.monoMs += s.dMono;
      clock.bootMs += s.dBoot;
      const MIB_IFROW row = Row(s);
      // An absent link is an empty table, not a row with zeroes.
      acc.Pass(s.present ? std::span(&row, 1) : std::span<const MIB_IFROW>(), clock);
      // Taken after each pass, before ClearPending empties the list; rows that close in the middle
      // of a case would otherwise be missing from the sums.
      written.insert(written.end(), acc.Pending().begin(), acc.Pending().end());
      acc.ClearPending();
    }
    // The last minute is still open after the final pass and reaches Pending only when closed
    // here.
    acc.CloseOpenMinute();
    written.insert(written.end(), acc.Pending().begin(), acc.Pending().end());

    const Summary got = Summarise(written, minute0);
    QCOMPARE(got.rows, static_cast<std::size_t>(rows));
    QCOMPARE(got.rx, static_cast<uint64_t>(rx));
    QCOMPARE(got.tx, static_cast<uint64_t>(tx < 0 ? rx * 2 : tx));
    QCOMPARE(got.gapRx, static_cast<uint64_t>(gapRx));
    QCOMPARE(got.peak, static_cast<uint64_t>(peak));
    QCOMPARE(got.seconds, seconds);
    QCOMPARE(got.firstMinute, firstMinute);
    QCOMPARE(got.lastMinute, lastMinute);
    QCOMPARE(store->Interfaces().size(), static_cast<std::size_t>(interfaces));
    QCOMPARE(store->Interfaces().back().name, std::string(steps.back().name));
  }

  // Several links, their rows in another order than the links are kept:
  // each link's bytes stay its own, over minutes that close between.
  void rowOrder_data() {
    QTest::addColumn<QString>("order");
    QTest::newRow("by index") << "ascending";
    QTest::newRow("reversed") << "descending";
    QTest::newRow("rotated every pass") << "rotating";
  }
  void rowOrder() {
    QFETCH(QString, order);
    auto store = UsageStore::Open(
        dir_.path().toStdString() + "/order-" + order.toStdString() + "/usage.sqlite3",
        UsageStore::Mode::Write);
    // Position i ties together a link's name, its index and its address (i + 1), so the check at
    // the end can find the expected rate from the stored name.
    const char* names[] = {"lo", "eth0", "wlan0", "veth1"};
    const uint32_t indices[] = {1, 2, 5, 9};
    const int64_t minute0 = Utc("2026-01-15 09:00");
    PassClock clock{(minute0 + 10) * 1000, 5000000, 3600000};
    auto acc = MakeAccumulator(*store, StoredState{}, 0);
    std::vector<UsageRow> written;
    constexpr int kPasses = 150;
    // Runs 151 passes for 150 intervals, since the first one only sets the starting point.
    // Starting at second 10, it crosses two minute ends.
    for (int pass = 0; pass <= kPasses; ++pass) {
      std::vector<MIB_IFROW> rows;
      for (int i = 0; i < 4; ++i) {
        // Each link moves its index times 100 bytes a pass, so bytes credited to the wrong link
        // change both sums. Only the counter of First is used; the clock is moved by hand below.
        Step st = First(1000 + static_cast<uint64_t>(pass) * indices[i] * 100);
        st.name = names[i];
        st.index = indices[i];
        st.mac = static_cast<uint8_t>(i + 1);
        rows.push_back(Row(st));
      }
      if (order == "descending") std::reverse(rows.begin(), rows.end());
      if (order == "rotating") std::rotate(rows.begin(), rows.begin() + pass % 4, rows.end());
      acc.Pass(rows, clock);
      written.insert(written.end(), acc.Pending().begin(), acc.Pending().end());
      acc.ClearPending();
      clock.wallMs += 1000, clock.monoMs += 1000, clock.bootMs += 1000;
    }
    acc.CloseOpenMinute();
    written.insert(written.end(), acc.Pending().begin(), acc.Pending().end());

    const auto interfaces = store->Interfaces();
    QCOMPARE(interfaces.size(), std::size_t{4});
    for (const InterfaceInfo& info : interfaces) {
      const auto i = static_cast<std::size_t>(
          std::find(std::begin(names), std::end(names), info.name) - std::begin(names));
      // A name that isn't found gives 4, which must be caught before it indexes the array.
      QVERIFY2(i < 4, info.name.c_str());
      uint64_t rx = 0;
      int64_t seconds = 0;
      for (const UsageRow& r : written)
        if (r.interfaceId == info.id) rx += r.rxBytes, seconds += r.seconds;
      // For eth0 at index 2 that is 150 * 2 * 100 = 30000 bytes.
      QCOMPARE(rx, uint64_t{kPasses} * indices[i] * 100);
      QCOMPARE(seconds, int64_t{kPasses});
    }
  }

  // The recorder killed after any pass and started again in the same
  // boot: what the store holds in the end is exactly what the counters
  // moved after the first reading, never more, whatever was unwritten.
  void killedAndRestarted_data() {
    QTest::addColumn<int>("killAfter");
    // Pass 0 is at second 10, so minutes turn at passes 50 and 110; the values lie at the start,
    // inside a minute and around those turns.
    for (int k : {0, 1, 29, 50, 51, 52, 110, 149})
      QTest::newRow(qPrintable(QString("after pass %1").arg(k))) << k;
  }
  void killedAndRestarted() {
    QFETCH(int, killAfter);
    auto store = UsageStore::Open(
        dir_.path().toStdString() + "/kill-" + std::to_string(killAfter) + "/usage.sqlite3",
        UsageStore::Mode::Write);
    const int64_t minute0 = Utc("2026-01-15 09:00");
    PassClock clock{(minute0 + 10) * 1000, 5000000, 3600000};
    // Read from the store at each call, so the second accumulator knows just what the first had
    // written.
    const auto stored = [&] {
      return StoredState{store->BootId(), store->Counters(), store->LastMinute()};
    };
    // Rows and counters go in one batch because a restart counts on from the stored counters:
    // newer than the rows they would lose bytes, older they would count bytes twice.
    const auto write = [&](MinuteAccumulator& acc) {
      std::vector<CounterRow> counters;
      acc.StoreCounters(counters);
      store->WriteBatch(acc.Pending(), counters, acc.BootId(), acc.TimeMs() / 1000);
      acc.ClearPending();
    };
    const auto storedRx = [&] {
      uint64_t sum = 0;
      for (const UsageRow& r : store->Rows(Tier::Minute, 0, INT64_MAX / 2)) sum += r.rxBytes;
      return sum;
    };
    uint64_t rx = 7000;  // moves 1000 + pass bytes a second
    Step s = First(rx);
    {
      auto acc = MakeAccumulator(*store, stored(), 0);
      for (int pass = 0; pass <= killAfter; ++pass) {
        const MIB_IFROW row = Row(s);
        acc.Pass(std::span(&row, 1), clock);
        // The case killed after pass 0 relies on the first pass writing too: without 7000 in the
        // store, the restart would be a first run and drop everything before it.
        if (acc.MinuteClosed()) write(acc);
        // At this point rx is the value just read, so the bound is exact even between writes.
        QVERIFY(storedRx() <= rx - 7000);
        clock.wallMs += 1000, clock.monoMs += 1000, clock.bootMs += 1000;
        // The step grows with each pass, so a second lost or counted twice shows in the sum. The
        // last increase is never read by this accumulator and falls into the time off.
        s.rx = rx += 1000 + pass;
      }
      // Killed: whatever it had not written is gone with it.
    }
    // Off for 20 s while the link moves on.
    clock.wallMs += 20000, clock.monoMs += 20000, clock.bootMs += 20000;
    s.rx = rx += 123456;
    auto acc = MakeAccumulator(*store, stored(), 0);
    for (int pass = 0; pass < 5; ++pass) {
      const MIB_IFROW row = Row(s);
      acc.Pass(std::span(&row, 1), clock);
      if (acc.MinuteClosed()) write(acc);
      clock.wallMs += 1000, clock.monoMs += 1000, clock.bootMs += 1000;
      // No increase after the last pass, so rx ends as the value last read and the sum can be
      // compared exactly.
      if (pass < 4) s.rx = rx += 500;
    }
    acc.CloseOpenMinute();
    write(acc);
    // Killed after pass 0: 1000 + 123456 while off and 4 * 500 afterwards make 126456.
    QCOMPARE(storedRx(), rx - 7000);
    uint64_t peakless = 0;
    for (const UsageRow& r : store->Rows(Tier::Minute, 0, INT64_MAX / 2)) peakless += r.gapRxBytes;
    // At least, not exactly: bytes read but unwritten at the kill come back as gap bytes as well.
    // After pass 0 the gap is 124456.
    QVERIFY(peakless >= 123456);
  }
};

QTEST_GUILESS_MAIN(TestMinuteAccumulator)
#include "test_minute_accumulator.moc"
