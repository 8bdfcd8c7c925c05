// SPDX-License-Identifier: GPL-3.0-or-later
// The usage store: roll-ups of minutes into local hours and days (DST days
// included), billing months, the packed minutes and their expiry at the
// minute, identity, the migrations from the older schemas and the files it
// refuses or moves aside.

#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <fstream>
#include <functional>

#include "usage/store/usage_store.h"
#include "usage_fixture.h"

using namespace vorn::usage;
using vorn::test::Utc;

// Lets the data tables below carry whole lists of rows as column values.
Q_DECLARE_METATYPE(std::vector<UsageRow>)

namespace {

// Also builds the expected hour and day rows, with the seconds given. The seconds come after the
// peaks here, unlike in UsageRow, and the sent gap bytes are 0: Minute(1, h, 400, 40, 5, 7, 120)
// is 400 bytes in, 40 out, peaks 5 and 7, over 120 seconds.
UsageRow Minute(int64_t id, int64_t start, uint64_t rx, uint64_t tx, uint64_t rxPeak = 0,
                uint64_t txPeak = 0, int64_t seconds = 60, uint64_t gapRx = 0) {
  return {id, start, seconds, rx, tx, rxPeak, txPeak, gapRx, 0};
}

// Returns the file's bytes unchanged, or an empty string when it cannot be opened.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs statements on a connection of its own, past the store, to make files the store would not
// write. SQLite creates a missing file but not its folder. A failed check returns from this helper
// alone, so callers look at currentTestFailed() before they go on.
void Sql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  // Copied before the buffer is freed. The connection is closed too before the result is checked,
  // so that a failure leaves nothing open.
  const QString message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// The shape every refusal must have: some text, and no line break, not even at the end.
bool OneLine(const std::string& s) {
  return !s.empty() && s.find('\n') == std::string::npos;
}

// Every field, so a comparison of two lists names the first that differs.
QStringList Described(const std::vector<UsageRow>& rows) {
  QStringList out;
  for (const UsageRow& r : rows)
    out << QString("if %1 at %2: %3 s, %4/%5 B, peaks %6/%7, gaps %8/%9")
               .arg(r.interfaceId)
               .arg(r.startUtc)
               .arg(r.seconds)
               .arg(r.rxBytes)
               .arg(r.txBytes)
               .arg(r.rxPeakKbps)
               .arg(r.txPeakKbps)
               .arg(r.gapRxBytes)
               .arg(r.gapTxBytes);
  return out;
}

// The first published schema, as a database of that version was written.
constexpr const char* kVersion1 = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE interface(id INTEGER PRIMARY KEY, name TEXT NOT NULL, mac TEXT NOT NULL,
  kind TEXT NOT NULL, first_utc INTEGER NOT NULL);
CREATE TABLE counter(interface_id INTEGER PRIMARY KEY REFERENCES interface(id),
  ifindex INTEGER NOT NULL, rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL,
  read_utc INTEGER NOT NULL);
CREATE TABLE minute(interface_id INTEGER NOT NULL, start_utc INTEGER NOT NULL,
  seconds INTEGER NOT NULL, rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL,
  rx_peak_kbps INTEGER NOT NULL, tx_peak_kbps INTEGER NOT NULL,
  gap_rx_bytes INTEGER NOT NULL DEFAULT 0, gap_tx_bytes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(interface_id, start_utc)) WITHOUT ROWID;
CREATE TABLE hour(interface_id INTEGER NOT NULL, start_utc INTEGER NOT NULL,
  seconds INTEGER NOT NULL, rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL,
  rx_peak_kbps INTEGER NOT NULL, tx_peak_kbps INTEGER NOT NULL,
  gap_rx_bytes INTEGER NOT NULL DEFAULT 0, gap_tx_bytes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(interface_id, start_utc)) WITHOUT ROWID;
CREATE TABLE day(interface_id INTEGER NOT NULL, start_utc INTEGER NOT NULL,
  seconds INTEGER NOT NULL, rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL,
  rx_peak_kbps INTEGER NOT NULL, tx_peak_kbps INTEGER NOT NULL,
  gap_rx_bytes INTEGER NOT NULL DEFAULT 0, gap_tx_bytes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(interface_id, start_utc)) WITHOUT ROWID;
INSERT INTO meta VALUES('boot_id', 'b-1'), ('created_utc', '1767225600');
INSERT INTO interface VALUES(1, 'eth0', '02:00:00:00:00:01', 'physical', 1767225600);
INSERT INTO minute VALUES(1, 1767225600, 60, 1000, 2000, 8, 16, 0, 0);
INSERT INTO hour VALUES(1, 1767225600, 60, 1000, 2000, 8, 16, 0, 0);
INSERT INTO day VALUES(1, 1767222000, 60, 1000, 2000, 8, 16, 0, 0);
PRAGMA user_version = 1;
)";

// Version 2 on top of it, with minutes of two interfaces over several half
// hours (2026-01-15 09:00 UTC onwards): whole and part minutes, gap bytes,
// counts of 6 to 9 bytes.
constexpr const char* kVersion2 = R"(
CREATE UNIQUE INDEX interface_identity ON interface(mac, name);
INSERT INTO interface VALUES(2, 'wlan0', '02:00:00:00:00:02', 'wireless', 1767225600);
INSERT INTO minute VALUES
  (1, 1768467600, 60, 7500000000, 937500000, 1000000, 125000, 0, 0),
  (1, 1768467660, 17, 12, 0, 1, 0, 0, 0),
  (1, 1768469340, 60, 5000, 70, 9, 1, 4000, 60),
  (1, 1768469400, 60, 4611686018427387904, 1, 0, 0, 4611686018427387904, 0),
  (1, 1768480200, 0, 1099511627776, 0, 0, 0, 1099511627776, 0),
  (2, 1768467600, 60, 1, 2, 3, 4, 0, 0),
  (2, 1768469340, 60, 300, 3, 1, 1, 0, 0);
PRAGMA user_version = 2;
)";

}  // namespace

// Cases share nothing but the temporary directory. Most data rows use their tag as a folder name,
// so a tag must not be repeated in another table whose cases also make folders, or one case meets
// the other's files.
class TestUsageStore : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  // Builds the path and creates nothing. Cases that place a file before the store opens make the
  // folder themselves, with mode 0700.
  std::string Folder(const char* name) { return dir_.path().toStdString() + "/" + name; }
  // Opening for writing creates the missing folder along with the database.
  std::unique_ptr<UsageStore> Fresh(const char* name) {
    return UsageStore::Open(Folder(name) + "/usage.sqlite3", UsageStore::Mode::Write);
  }

 private slots:
  // The expected UTC times in the tables below are worked out for Berlin, one hour ahead in winter
  // and two in summer.
  void initTestCase() {
    vorn::test::UseBerlinTime();
    QVERIFY(dir_.isValid());
  }

  void localDays_data() {
    QTest::addColumn<qint64>("at");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("hours");
    // Berlin is at UTC+1 in winter, so the 15th starts at 23:00 UTC on the 14th. In summer, at
    // UTC+2, a day starts at 22:00 UTC.
    QTest::newRow("winter day") << Utc("2026-01-15 12:00") << Utc("2026-01-14 23:00") << 24LL;
    QTest::newRow("summer day") << Utc("2026-07-15 12:00") << Utc("2026-07-14 22:00") << 24LL;
    // The day runs from 23:00 UTC on the 28th to 22:00 UTC on the 29th, since its end is already
    // in summer time. Adding 24 hours to the start would run an hour into the next day.
    QTest::newRow("spring forward, 23 h")
        << Utc("2026-03-29 12:00") << Utc("2026-03-28 23:00") << 23LL;
    // From 22:00 UTC on the 24th to 23:00 UTC on the 25th, 25 hours.
    QTest::newRow("fall back, 25 h") << Utc("2026-10-25 12:00") << Utc("2026-10-24 22:00") << 25LL;
    QTest::newRow("just before midnight")
        << Utc("2026-01-15 22:59") << Utc("2026-01-14 23:00") << 24LL;
    // Midnight belongs to the day it starts, not to the one it ends.
    QTest::newRow("local midnight itself")
        << Utc("2026-01-14 23:00") << Utc("2026-01-14 23:00") << 24LL;
  }
  void localDays() {
    QFETCH(qint64, at);
    QFETCH(qint64, from);
    QFETCH(qint64, hours);
    const Period day = LocalDay(at);
    QCOMPARE(day.fromUtc, from);
    QCOMPARE(day.toUtc - day.fromUtc, hours * 3600);
    // The day before must end exactly where this one starts, so that no second is counted twice or
    // lost.
    QCOMPARE(LocalDay(at, -1).toUtc, from);
  }

  void billingMonths_data() {
    QTest::addColumn<qint64>("at");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("offset");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    // The clock changes within this March, so the period starts at 23:00 UTC and ends at 22:00
    // UTC, both midnight in Berlin.
    QTest::newRow("calendar month")
        << Utc("2026-03-15 12:00") << 1 << 0 << Utc("2026-02-28 23:00") << Utc("2026-03-31 22:00");
    QTest::newRow("last calendar month")
        << Utc("2026-03-15 12:00") << 1 << -1 << Utc("2026-01-31 23:00") << Utc("2026-02-28 23:00");
    QTest::newRow("on the start day")
        << Utc("2026-03-15 12:00") << 15 << 0 << Utc("2026-03-14 23:00") << Utc("2026-04-14 22:00");
    // With a start day of 15, the 14th of March still belongs to the period that began on 15
    // February. The row above shows the 15th opening a new one.
    QTest::newRow("before the start day")
        << Utc("2026-03-14 12:00") << 15 << 0 << Utc("2026-02-14 23:00") << Utc("2026-03-14 23:00");
    // 10 January lies in the period from 28 December. One period back is 28 November to 28
    // December, so the year has to step back as well.
    QTest::newRow("start day 28, January back into December")
        << Utc("2026-01-10 12:00") << 28 << -1 << Utc("2025-11-27 23:00")
        << Utc("2025-12-27 23:00");
  }
  void billingMonths() {
    QFETCH(qint64, at);
    QFETCH(int, start);
    QFETCH(int, offset);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    const Period p = BillingMonth(at, start, offset);
    QCOMPARE(p.fromUtc, from);
    QCOMPARE(p.toUtc, to);
  }

  // Minutes in, every tier out: sums exact, peaks the highest, the hour and
  // day of the local clock.
  void rollUps_data() {
    QTest::addColumn<std::vector<UsageRow>>("minutes");
    QTest::addColumn<std::vector<UsageRow>>("hours");
    QTest::addColumn<std::vector<UsageRow>>("days");
    const int64_t h10 = Utc("2026-01-15 09:00");  // 10:00 in Berlin
    // Midnight in Berlin at the start of the 15th, the start time of the day row.
    const int64_t d15 = Utc("2026-01-14 23:00");
    // Minutes 0 and 59 share the hour: 100 + 300 = 400 and 10 + 30 = 40 bytes, 120 seconds. Each
    // direction keeps its own highest peak, 5 from the first minute and 7 from the second.
    QTest::newRow("one hour") << std::vector{Minute(1, h10, 100, 10, 5, 1),
                                             Minute(1, h10 + 59 * 60, 300, 30, 3, 7)}
                              << std::vector{Minute(1, h10, 400, 40, 5, 7, 120)}
                              << std::vector{Minute(1, d15, 400, 40, 5, 7, 120)};
    // Second 3540 starts the last minute of the hour, and 3600 already belongs to the next. The
    // interfaces are kept apart in each tier.
    QTest::newRow("two hours, two interfaces")
        << std::vector{Minute(1, h10 + 3540, 100, 0), Minute(1, h10 + 3600, 200, 0),
                       Minute(2, h10, 7, 9)}
        << std::vector{Minute(1, h10, 100, 0), Minute(1, h10 + 3600, 200, 0), Minute(2, h10, 7, 9)}
        << std::vector{Minute(1, d15, 300, 0, 0, 0, 120), Minute(2, d15, 7, 9)};
    // The empty minute's 60 seconds are not counted either: the hour holds 60 seconds, not 120.
    QTest::newRow("a minute without traffic stores nothing")
        << std::vector{Minute(1, h10, 0, 0, 0, 0, 60), Minute(1, h10 + 60, 5, 0)}
        << std::vector{Minute(1, h10, 5, 0)} << std::vector{Minute(1, d15, 5, 0)};
    // Gap bytes are part of the byte count and are also kept on their own: 500 + 100 = 600
    // received, of which 400 came in a gap. The first entry lasts 0 seconds, so the sum stays at
    // 60.
    QTest::newRow("gap bytes are summed apart")
        << std::vector{Minute(1, h10, 500, 0, 0, 0, 0, 400), Minute(1, h10 + 60, 100, 0, 9, 0)}
        << std::vector{Minute(1, h10, 600, 0, 9, 0, 60, 400)}
        << std::vector{Minute(1, d15, 600, 0, 9, 0, 60, 400)};
    // 2026-10-25: 02:30 CEST and 02:30 CET are two hours of one day.
    QTest::newRow("the hour that comes twice")
        << std::vector{Minute(1, Utc("2026-10-25 00:30"), 1, 0),
                       Minute(1, Utc("2026-10-25 01:30"), 2, 0)}
        << std::vector{Minute(1, Utc("2026-10-25 00:00"), 1, 0),
                       Minute(1, Utc("2026-10-25 01:00"), 2, 0)}
        << std::vector{Minute(1, Utc("2026-10-24 22:00"), 3, 0, 0, 0, 120)};
    // 21:59 UTC is 23:59 in Berlin on the 29th, by then in summer time. 22:00 UTC opens the 30th,
    // so its 4 bytes go to a second day row.
    QTest::newRow("first and last minute of a 23-hour day")
        << std::vector{Minute(1, Utc("2026-03-28 23:00"), 1, 0),
                       Minute(1, Utc("2026-03-29 21:59"), 2, 0),
                       Minute(1, Utc("2026-03-29 22:00"), 4, 0)}
        << std::vector{Minute(1, Utc("2026-03-28 23:00"), 1, 0),
                       Minute(1, Utc("2026-03-29 21:00"), 2, 0),
                       Minute(1, Utc("2026-03-29 22:00"), 4, 0)}
        << std::vector{Minute(1, Utc("2026-03-28 23:00"), 3, 0, 0, 0, 120),
                       Minute(1, Utc("2026-03-29 22:00"), 4, 0)};
    // Bytes and seconds are added and the peak is the higher one, 6. The seconds are not capped at
    // a minute: 30 + 40 = 70.
    QTest::newRow("the same minute written twice adds up")
        << std::vector{Minute(1, h10, 100, 1, 4, 0, 30), Minute(1, h10, 50, 1, 6, 0, 40)}
        << std::vector{Minute(1, h10, 150, 2, 6, 0, 70)}
        << std::vector{Minute(1, d15, 150, 2, 6, 0, 70)};
  }
  void rollUps() {
    QFETCH(std::vector<UsageRow>, minutes);
    QFETCH(std::vector<UsageRow>, hours);
    QFETCH(std::vector<UsageRow>, days);
    const std::string folder = Folder(QTest::currentDataTag());
    auto store = UsageStore::Open(folder + "/usage.sqlite3", UsageStore::Mode::Write);
    // The data rows use ids 1 and 2, which these two calls hand out in this order in a new
    // database.
    store->FindOrAddInterface("a", "02:00:00:00:00:01", "physical", 0);
    store->FindOrAddInterface("b", "02:00:00:00:00:02", "physical", 0);
    // One batch per minute, as the recorder writes them; "now" far before
    // any expiry.
    for (const UsageRow& m : minutes)
      store->WriteBatch(std::span(&m, 1), {}, "boot", Utc("2026-01-01 00:00"));
    // A failed comparison returns from this lambda and not from the test, hence the
    // currentTestFailed() check after each call.
    const auto compare = [](const std::vector<UsageRow>& got, const std::vector<UsageRow>& want) {
      QCOMPARE(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].interfaceId, want[i].interfaceId);
        QCOMPARE(got[i].startUtc, want[i].startUtc);
        QCOMPARE(got[i].rxBytes, want[i].rxBytes);
        QCOMPARE(got[i].txBytes, want[i].txBytes);
        QCOMPARE(got[i].rxPeakKbps, want[i].rxPeakKbps);
        QCOMPARE(got[i].txPeakKbps, want[i].txPeakKbps);
        QCOMPARE(got[i].seconds, want[i].seconds);
        QCOMPARE(got[i].gapRxBytes, want[i].gapRxBytes);
      }
    };
    // The end lies beyond any row, and half the maximum leaves headroom for arithmetic on it.
    compare(store->Rows(Tier::Hour, 0, INT64_MAX / 2), hours);
    if (QTest::currentTestFailed()) return;
    compare(store->Rows(Tier::Day, 0, INT64_MAX / 2), days);
    if (QTest::currentTestFailed()) return;
    // Every tier holds the same sum, and a range aligned to days, hours or
    // minutes gives it from whichever tier it reads.
    for (int64_t id : {1, 2}) {
      uint64_t rx = 0;
      for (const UsageRow& m : minutes)
        if (m.interfaceId == id && (m.rxBytes || m.txBytes)) rx += m.rxBytes;
      // An hour before midnight UTC is midnight in Berlin, so both ends fall on local day
      // boundaries.
      QCOMPARE(store->TotalsFor(id, Utc("2026-01-01 00:00") - 3600, Utc("2027-01-01 00:00") - 3600)
                   .rxBytes,
               rx);
      // The end, 01:01 in Berlin, is on neither a day nor an hour boundary, so day or hour rows
      // alone cannot match the range. The sum must come out the same.
      QCOMPARE(store->TotalsFor(id, Utc("2025-12-31 00:00"), Utc("2026-12-31 00:01")).rxBytes, rx);
    }
  }

  // Minutes go after 14 days, hours after 400; days stay, and so do the
  // totals of a day whose minutes are gone.
  void expiry() {
    // Time is moved on by passing a later "now" to Expire. The hour row outlives its minutes, and
    // the day row outlives both.
    auto store = Fresh("expiry");
    const int64_t id = store->FindOrAddInterface("eth0", "02:00:00:00:00:01", "physical", 0);
    const int64_t old = Utc("2026-01-15 09:00");
    const UsageRow m[] = {Minute(id, old, 1000, 10), Minute(id, old + 60, 2000, 20)};
    store->WriteBatch(m, {}, "boot", old + 120);
    const Period day = LocalDay(old);
    // Two minutes are a part of an hour, and their sum is 1000 + 2000.
    QCOMPARE(store->TotalsFor(id, old, old + 120).rxBytes, 3000u);

    store->Expire(old + 14 * 86400 + 59);  // the first minute is 14 days old, the second not yet
    QCOMPARE(store->Rows(Tier::Minute, 0, INT64_MAX / 2).size(), 1u);
    store->Expire(old + 15 * 86400);
    QVERIFY(store->Rows(Tier::Minute, 0, INT64_MAX / 2).empty());
    QCOMPARE(store->Rows(Tier::Hour, 0, INT64_MAX / 2).size(), 1u);
    // The whole day still adds up although no minute is left.
    QCOMPARE(store->TotalsFor(id, day.fromUtc, day.toUtc).rxBytes, 3000u);

    // One day past the 400 for which hours are kept.
    store->Expire(old + 401 * 86400);
    QVERIFY(store->Rows(Tier::Hour, 0, INT64_MAX / 2).empty());
    QCOMPARE(store->Rows(Tier::Day, 0, INT64_MAX / 2).size(), 1u);
    QCOMPARE(store->TotalsFor(id, day.fromUtc, day.toUtc).rxBytes, 3000u);
    QCOMPARE(store->TotalsFor(id, day.fromUtc, day.toUtc).txBytes, 30u);
  }

  // What a batch writes to the minute tier is what Rows gives back, each
  // field as it was, entries of a half hour packed into one row.
  void minuteRows_data() {
    QTest::addColumn<std::vector<UsageRow>>("written");
    QTest::addColumn<std::vector<UsageRow>>("read");
    const int64_t h = Utc("2026-01-15 09:00");
    // 7.5 GB in 60 seconds is 1 Gbit/s, so this minute is just below a full gigabit link.
    const UsageRow busy{1, h, 60, 7'499'999'999, 937'000'000, 1'000'000, 124'999, 0, 0};
    // Most of the bytes came in the gap: 4,999,000,000,000 of the 5,000,000,000,000 received, and
    // 9 of the 17 sent. The minute covers 23 seconds.
    const UsageRow resumed{1, h + 60, 23, 5'000'000'000'000, 17, 3, 0, 4'999'000'000'000, 9};
    // Packing must not lose the top bit of a field. The seconds are signed, so their limit is
    // INT64_MAX. The row is written once, because adding a second one would overflow.
    const UsageRow widest{1,          h,          INT64_MAX,  UINT64_MAX, UINT64_MAX,
                          UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
    QTest::newRow("a busy gigabit minute") << std::vector{busy} << std::vector{busy};
    QTest::newRow("part of a minute with gap bytes")
        << std::vector{resumed} << std::vector{resumed};
    QTest::newRow("every field at its widest") << std::vector{widest} << std::vector{widest};
    // Minute 29 ends one half hour and minute 30, at second 1800, starts the next, so interface 1
    // gets two packed rows.
    QTest::newRow("the last and first minute of two half hours")
        << std::vector{Minute(1, h + 1740, 1, 2, 3, 4), Minute(1, h + 1800, 5, 6, 7, 8),
                       Minute(2, h + 1740, 9, 0)}
        << std::vector{Minute(1, h + 1740, 1, 2, 3, 4), Minute(1, h + 1800, 5, 6, 7, 8),
                       Minute(2, h + 1740, 9, 0)};
    // The minutes come back in order of time, whatever the order they were written in.
    QTest::newRow("a half hour's minutes out of order")
        << std::vector{Minute(1, h + 600, 2, 0), Minute(1, h, 1, 0), Minute(1, h + 1200, 3, 0)}
        << std::vector{Minute(1, h, 1, 0), Minute(1, h + 600, 2, 0), Minute(1, h + 1200, 3, 0)};
    // 30 + 25 = 55 seconds, 100 + 50 = 150 bytes, gaps 7 + 5 = 12. Each peak is the higher of its
    // two, 6 and 9.
    QTest::newRow("the same minute twice adds up")
        << std::vector{Minute(1, h, 100, 1, 4, 9, 30, 7), Minute(1, h, 50, 1, 6, 2, 25, 5)}
        << std::vector{UsageRow{1, h, 55, 150, 2, 6, 9, 12, 0}};
    // Second 90 is rounded down to the start of its minute, second 60.
    QTest::newRow("a start inside its minute")
        << std::vector{Minute(1, h + 90, 7, 0)} << std::vector{Minute(1, h + 60, 7, 0)};
  }
  // Each minute is written as a batch of its own, so a later one has to be merged into a packed
  // row that is already stored.
  void minuteRows() {
    QFETCH(std::vector<UsageRow>, written);
    QFETCH(std::vector<UsageRow>, read);
    auto store = Fresh(QTest::currentDataTag());
    store->FindOrAddInterface("a", "02:00:00:00:00:01", "physical", 0);
    store->FindOrAddInterface("b", "02:00:00:00:00:02", "physical", 0);
    for (const UsageRow& m : written)
      store->WriteBatch(std::span(&m, 1), {}, "boot", Utc("2026-01-01 00:00"));
    QCOMPARE(Described(store->Rows(Tier::Minute, 0, INT64_MAX / 2)), Described(read));
    // The latest start is searched for, because the rows are ordered by interface first. In the
    // two half hours row the last element is interface 2 at minute 29, while the latest minute is
    // 30.
    int64_t last = 0;
    for (const UsageRow& r : read) last = std::max(last, r.startUtc);
    QCOMPARE(store->LastMinute().value_or(0), last);
    // One interface, and a range that starts inside a packed row.
    std::vector<UsageRow> later;
    // Works out by hand what the next query must return: interface 1 alone, without the first
    // minute, although that minute shares its packed row with later ones. For rows of a single
    // minute the list is empty.
    for (const UsageRow& r : read)
      if (r.interfaceId == 1 && r.startUtc >= read.front().startUtc + 60) later.push_back(r);
    QCOMPARE(Described(store->Rows(Tier::Minute, read.front().startUtc + 60, INT64_MAX / 2, 1)),
             Described(later));
  }

  // Expiry keeps every minute of the last 14 days and none before, also
  // inside the half hour the limit cuts.
  void expiryAtTheMinute_data() {
    QTest::addColumn<qint64>("limit");  // seconds after the first minute
    QTest::newRow("nothing old yet") << 0LL;
    QTest::newRow("the first minute goes") << 60LL;
    // A minute goes as soon as its start lies before the limit, so 59 removes the same first
    // minute as 60 does.
    QTest::newRow("a limit inside a minute") << 59LL;
    // Minutes 0 to 28 go and minute 29 stays, which leaves a packed row with one entry.
    QTest::newRow("all but the last minute of a half hour") << 1740LL;
    QTest::newRow("a whole half hour") << 1800LL;
    // One second past the half hour takes minute 30 too, the first entry of the second packed row.
    QTest::newRow("just after a half hour") << 1801LL;
    QTest::newRow("the last minute stays") << 3540LL;
    QTest::newRow("every minute") << 3600LL;
  }
  // Two interfaces get 60 minutes each, two packed rows apiece. The test works out which minutes
  // must remain from their start times and compares them with what Expire leaves.
  void expiryAtTheMinute() {
    QFETCH(qint64, limit);
    auto store = Fresh(QTest::currentDataTag());
    const int64_t a = store->FindOrAddInterface("eth0", "02:00:00:00:00:01", "physical", 0);
    const int64_t b = store->FindOrAddInterface("eth1", "02:00:00:00:00:02", "physical", 0);
    const int64_t h = Utc("2026-01-15 09:00");
    std::vector<UsageRow> hour, kept;
    for (int i = 0; i < 60; ++i)
      for (int64_t id : {a, b}) {
        // The values change with the minute and the interface, so a row mixed up with its
        // neighbour shows. Every second minute carries a gap byte, so entries with and without gap
        // bytes share a packed row.
        hour.push_back(Minute(id, h + 60 * i, 1000 + i, id, i, 0, 60, i % 2));
        if (60 * i >= limit) kept.push_back(hour.back());
      }
    store->WriteBatch(hour, {}, "boot", h + 3600);
    // Rows returns one interface after the other. The stable sort brings the expected list into
    // that order and keeps the minutes of each in order of time.
    std::stable_sort(kept.begin(), kept.end(), [](const UsageRow& x, const UsageRow& y) {
      return x.interfaceId < y.interfaceId;
    });
    // Expire takes the current time, so adding the keeping time puts the limit exactly at h +
    // limit.
    store->Expire(h + limit + kMinuteKeepSeconds);
    QCOMPARE(Described(store->Rows(Tier::Minute, 0, INT64_MAX / 2)), Described(kept));
    uint64_t rx = 0;
    for (const UsageRow& m : kept) rx += m.interfaceId == a ? m.rxBytes : 0;
    // The range reaches a minute past the hour on both sides. The total has to follow the minutes
    // that are left, not the hour row, which still holds the full sum.
    QCOMPARE(store->TotalsFor(a, h - 60, h + 3600 + 60).rxBytes, rx);
    QCOMPARE(store->Rows(Tier::Hour, 0, INT64_MAX / 2).size(), 2u);  // hours stay whole
  }

  // A packed row cut short or holding what no writer writes: every read of
  // it says the file is damaged, in one line; other tiers read on.
  void damagedMinutes_data() {
    // Each entry is the SET part of an UPDATE on the stored minute row. What replaces it is valid
    // for SQLite, so the store's own decoding has to notice the damage.
    QTest::addColumn<QString>("update");
    // A varint byte with its top bit set says that another byte follows, and here the data ends.
    QTest::newRow("cut inside a varint") << "minutes = x'0080'";
    QTest::newRow("only the flags byte") << "minutes = x'00'";
    QTest::newRow("cut between fields") << "minutes = x'000101'";
    QTest::newRow("a whole entry, then a cut one") << "minutes = x'000102030400'";
    QTest::newRow("the gap bytes missing") << "minutes = x'4001020304'";
    QTest::newRow("the seconds missing") << "minutes = x'20'";
    // The entry opens with 1e, which is 30, while a half hour has minutes 0 to 29.
    QTest::newRow("minute 30 of a half hour") << "minutes = x'1e01020304'";
    QTest::newRow("a flag no writer sets") << "minutes = x'8001020304'";
    // Seven bits a byte make 63 after nine bytes, so the tenth has room for one bit more. The
    // value 02 needs a 65th.
    QTest::newRow("a varint past 64 bits") << "minutes = x'00ffffffffffffffffff02010101'";
    QTest::newRow("text, not a blob") << "minutes = 'abc'";
    // Packed rows start on a half hour, and this one moves from 09:00 to 09:01.
    QTest::newRow("a row off its half hour") << "start_utc = start_utc + 60";
  }
  // The store is closed before the row is changed behind its back. The file is then opened in both
  // modes, and each call that has to decode the row must throw.
  void damagedMinutes() {
    QFETCH(QString, update);
    const std::string path = Folder(QTest::currentDataTag()) + "/usage.sqlite3";
    const int64_t h = Utc("2026-01-15 09:00");
    {
      auto store = UsageStore::Open(path, UsageStore::Mode::Write);
      const int64_t id = store->FindOrAddInterface("eth0", "", "physical", 0);
      const UsageRow m = Minute(id, h + 60, 1000, 10);
      store->WriteBatch(std::span(&m, 1), {}, "boot", h);
    }
    Sql(path, ("UPDATE minute SET " + update.toStdString()).c_str());
    if (QTest::currentTestFailed()) return;
    for (auto mode : {UsageStore::Mode::Read, UsageStore::Mode::Write}) {
      auto store = UsageStore::Open(path, mode);
      // The four calls that touch the packed minutes. Expire gets a limit of h + 90, inside the
      // half hour, so it cannot drop the row without decoding it.
      const std::function<void()> reads[] = {
          [&] { store->Rows(Tier::Minute, h, h + 3600); },
          [&] { store->TotalsFor(1, h, h + 60 * 7); },
          [&] { store->LastMinute(); },
          [&] { store->Expire(h + 90 + kMinuteKeepSeconds); },
      };
      for (const auto& read : reads) {
        // Expire writes, so it is left out for a reader. It is recognised by its place in the
        // array, so a reordering must change the index too.
        if (&read == &reads[3] && mode == UsageStore::Mode::Read) continue;
        try {
          read();
          QFAIL("read a damaged row");
        } catch (const UsageStoreDamaged& e) {
          QVERIFY2(OneLine(e.what()) && std::string(e.what()).find("damaged") != std::string::npos,
                   e.what());
        }
      }
      // One damaged minute row must not stop the hour tier from being read, even on the same
      // connection.
      QCOMPARE(store->Rows(Tier::Hour, 0, INT64_MAX / 2).size(), 1u);
    }
  }

  // identity() first stores eth0 as id 1 and tun0, without an address, as id 2. An expected id of
  // 3 therefore means that a new interface was added.
  void identity_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<bool>("firstInUse");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("storedName");
    QTest::newRow("same name and address") << "eth0"
                                           << "02:00:00:00:00:01" << false << 1LL << "eth0";
    // The address wins over the name: the interface keeps id 1 and its history, and the stored
    // name is changed.
    QTest::newRow("renamed: same address") << "enx1"
                                           << "02:00:00:00:00:01" << false << 1LL << "enx1";
    // Id 1 is passed as in use, so the shared address cannot mean a rename, and the second link
    // gets an entry of its own.
    QTest::newRow("same address on a second live link")
        << "eth0.5"
        << "02:00:00:00:00:01" << true << 3LL << "eth0.5";
    // The name alone is not enough when both sides have an address and the two differ.
    QTest::newRow("same name, another address") << "eth0"
                                                << "02:00:00:00:00:99" << false << 3LL << "eth0";
    // With an empty address the name has to decide, and it finds id 2.
    QTest::newRow("no address: the name alone") << "tun0"
                                                << "" << false << 2LL << "tun0";
  }
  void identity() {
    QFETCH(QString, name);
    QFETCH(QString, mac);
    QFETCH(bool, firstInUse);
    QFETCH(qint64, id);
    QFETCH(QString, storedName);
    auto store = Fresh(QTest::currentDataTag());
    QCOMPARE(store->FindOrAddInterface("eth0", "02:00:00:00:00:01", "physical", 0), 1);
    QCOMPARE(store->FindOrAddInterface("tun0", "", "physical", 0), 2);
    const int64_t inUse[] = {1};
    const int64_t got = store->FindOrAddInterface(
        name.toStdString(), mac.toStdString(), "physical", 0,
        firstInUse ? std::span<const int64_t>(inUse) : std::span<const int64_t>());
    QCOMPARE(got, id);
    // Ids count from 1 here and the list is in that order, so id 3 is at index 2.
    QCOMPARE(QString::fromStdString(store->Interfaces()[got - 1].name), storedName);
  }

  // A database of the first version opens under this one with its rows.
  void migratesFromVersion1() {
    const std::string folder = Folder("v1");
    QVERIFY(mkdir(folder.c_str(), 0700) == 0);
    const std::string path = folder + "/usage.sqlite3";
    Sql(path, kVersion1);
    if (QTest::currentTestFailed()) return;
    {
      // Opening for writing is what migrates the file.
      auto store = UsageStore::Open(path, UsageStore::Mode::Write);
      QCOMPARE(store->Version(), kSchemaVersion);
      QCOMPARE(store->Interfaces().size(), 1u);
      QCOMPARE(store->Interfaces()[0].name, std::string("eth0"));
      QCOMPARE(store->BootId().value_or(""), std::string("b-1"));
      // The range is 1 January in Berlin, which holds the one stored minute at 00:00 UTC.
      QCOMPARE(store->TotalsFor(1, Utc("2025-12-31 23:00"), Utc("2026-01-01 23:00")).txBytes,
               2000u);
      // The identity is unique from version 2 on.
      QCOMPARE(store->FindOrAddInterface("eth0", "02:00:00:00:00:01", "physical", 0), 1);
    }
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Inserted past the store, to show that the database itself refuses a second eth0 with the
    // same address and does not depend on the lookup in FindOrAddInterface.
    const int rc = sqlite3_exec(
        db,
        "INSERT INTO interface(name, mac, kind, first_utc) VALUES('eth0', '02:00:00:00:00:01', "
        "'physical', 0)",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The low byte is the primary result code. An extended one such as 2067 (8 * 256 + 19) is
    // reduced to 19, SQLITE_CONSTRAINT.
    QCOMPARE(rc & 0xff, SQLITE_CONSTRAINT);
    // Reading never migrates: a version-1 file stays version 1.
    Sql(Folder("v1") + "/usage.sqlite3", "PRAGMA user_version = 1");
    QCOMPARE(UsageStore::Open(path, UsageStore::Mode::Read)->Version(), 1);
  }

  // Version 1 and 2 files: a reader reads their minute rows as they are, the
  // recorder's open packs them, and both read the same rows and totals.
  void migratesMinutes_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
  }
  // Takes the same list of readings four times: before the migration, from the writer that
  // migrates, from the reader that was open all along, and from a new reader. All four must match.
  void migratesMinutes() {
    QFETCH(int, version);
    const std::string folder = Folder(QTest::currentDataTag());
    QVERIFY(mkdir(folder.c_str(), 0700) == 0);
    const std::string path = folder + "/usage.sqlite3";
    Sql(path, kVersion1);
    // The second script builds on the tables of the first, so a version 2 file needs both.
    if (version == 2) Sql(path, kVersion2);
    if (QTest::currentTestFailed()) return;
    const int64_t from = Utc("2026-01-01 00:00"), to = Utc("2026-01-16 00:00");
    // Turns all that can be read from the minutes into text: the rows, the totals of both
    // interfaces from four starts, and the last minute. The starts at 09:01 and 09:30 fall inside
    // a half hour and on the edge of one. The end, 12:31, takes in the latest minute, at 12:30.
    const auto seen = [&](UsageStore& s) {
      QStringList out = Described(s.Rows(Tier::Minute, from, to));
      for (int64_t id : {1, 2})
        for (int64_t start : std::initializer_list<int64_t>{
                 from, from + 60, Utc("2026-01-15 09:01"), Utc("2026-01-15 09:30")}) {
          const Totals t = s.TotalsFor(id, start, Utc("2026-01-15 12:31"));
          out << QString("totals %1 from %2: %3/%4")
                     .arg(id)
                     .arg(start)
                     .arg(t.rxBytes)
                     .arg(t.txBytes);
        }
      out << QString("last %1").arg(s.LastMinute().value_or(0));
      return out;
    };
    // A reader open while the recorder migrates (the window keeps its
    // connection) reads the new layout from its next query on.
    auto open = UsageStore::Open(path, UsageStore::Mode::Read);
    QCOMPARE(open->Version(), version);
    const QStringList before = seen(*open);
    // Version 1 gives 1 minute row, 2 * 4 totals and the last minute, 10 lines. Version 2 has 7
    // more minutes, so 17. The count keeps the comparisons below from passing on empty lists.
    QCOMPARE(before.size(), version == 1 ? 10 : 17);
    {
      auto w = UsageStore::Open(path, UsageStore::Mode::Write);
      QCOMPARE(w->Version(), kSchemaVersion);
      QCOMPARE(seen(*w), before);
    }
    QCOMPARE(seen(*open), before);
    auto r = UsageStore::Open(path, UsageStore::Mode::Read);
    QCOMPARE(r->Version(), kSchemaVersion);
    QCOMPARE(seen(*r), before);
    // The scripts store one hour row, and the migration must not add to it.
    QCOMPARE(r->Rows(Tier::Hour, 0, INT64_MAX / 2).size(), 1u);
  }

  // A migration that fails half way (a minute no writer wrote, met after
  // others were packed) leaves the file as it was: its version and rows.
  void failedMigrationRollsBack() {
    const std::string folder = Folder("failed-migration");
    QVERIFY(mkdir(folder.c_str(), 0700) == 0);
    const std::string path = folder + "/usage.sqlite3";
    Sql(path, kVersion1);
    Sql(path, kVersion2);
    // SQLite keeps text in an INTEGER column when it does not look like a number. The row has the
    // highest key, interface 2 at 12:30, so the migration meets it after the others.
    Sql(path, "INSERT INTO minute VALUES(2, 1768480200, 60, 'lots', 0, 0, 0, 0, 0)");
    if (QTest::currentTestFailed()) return;
    QStringList before;
    {
      auto r = UsageStore::Open(path, UsageStore::Mode::Read);
      before = Described(r->Rows(Tier::Minute, 0, INT64_MAX / 2));
    }
    try {
      // The open has to throw. The message is expected to speak of migrating, unlike that of a
      // damaged or newer file.
      UsageStore::Open(path, UsageStore::Mode::Write);
      QFAIL("migrated a minute of text");
    } catch (const UsageStoreError& e) {
      QVERIFY2(OneLine(e.what()) && std::string(e.what()).find("migrate") != std::string::npos,
               e.what());
    }
    auto r = UsageStore::Open(path, UsageStore::Mode::Read);
    QCOMPARE(r->Version(), 2);
    QCOMPARE(Described(r->Rows(Tier::Minute, 0, INT64_MAX / 2)), before);
    // 1 minute of version 1, 7 of version 2 and the bad one. The count shows that the equality
    // above is not one of two empty lists.
    QCOMPARE(before.size(), 9);
  }

  // The file has none of the usual tables, only a version above the store's own. Both modes must
  // refuse it because of that number and leave its bytes alone.
  void refusesNewerSchema() {
    const std::string folder = Folder("newer");
    QVERIFY(mkdir(folder.c_str(), 0700) == 0);
    const std::string path = folder + "/usage.sqlite3";
    Sql(path, "CREATE TABLE x(a); PRAGMA user_version = 99;");
    const std::string before = Slurp(path);
    // A reader too: a newer layout is not read as this one.
    for (auto mode : {UsageStore::Mode::Write, UsageStore::Mode::Read}) {
      try {
        UsageStore::Open(path, mode);
        QFAIL("opened");
      } catch (const UsageStoreError& e) {
        QVERIFY2(std::string(e.what()).find("newer") != std::string::npos, e.what());
      }
    }
    QCOMPARE(Slurp(path), before);
  }

  // Files that are not the user's own usage database: one line saying
  // why, and nothing of what was there touched.
  void badFiles_data() {
    // The root column marks the rows that need chown to another user, which are skipped without
    // root.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("root");
    QTest::newRow("folder is a link") << "folderlink"
                                      << "symbolic link" << false;
    QTest::newRow("database is a link") << "filelink"
                                        << "symbolic link" << false;
    QTest::newRow("folder others may write") << "openfolder"
                                             << "writable by other users" << false;
    QTest::newRow("database of another user") << "otheruser"
                                              << "another user" << true;
    QTest::newRow("folder of another user") << "otherfolder"
                                            << "another user" << true;
    QTest::newRow("database is a folder") << "dirdb"
                                          << "not a regular file" << false;
  }
  // Makes a good database in real/, spoils one thing about it and tries to open it in both modes.
  // At the end the change is undone, to show that the data is still there.
  void badFiles() {
    QFETCH(QString, setup);
    QFETCH(QString, says);
    QFETCH(bool, root);
    if (root && geteuid() != 0) QSKIP("needs root to give a file to another user");
    const std::string base = Folder(QTest::currentDataTag());
    QVERIFY(mkdir(base.c_str(), 0700) == 0);
    const std::string real = base + "/real";
    QVERIFY(mkdir(real.c_str(), 0700) == 0);
    {
      auto s = UsageStore::Open(real + "/usage.sqlite3", UsageStore::Mode::Write);
      s->FindOrAddInterface("eth0", "", "physical", 0);
    }
    std::string path = real + "/usage.sqlite3";
    if (setup == "folderlink") {
      QVERIFY(symlink(real.c_str(), (base + "/vorn").c_str()) == 0);
      path = base + "/vorn/usage.sqlite3";
    } else if (setup == "filelink") {
      const std::string other = base + "/other";
      QVERIFY(mkdir(other.c_str(), 0700) == 0);
      // The link gets a folder of its own with mode 0700, so that the file being a link is the one
      // thing to object to.
      QVERIFY(symlink((real + "/usage.sqlite3").c_str(), (other + "/usage.sqlite3").c_str()) == 0);
      path = other + "/usage.sqlite3";
    } else if (setup == "openfolder") {
      QVERIFY(chmod(real.c_str(), 0777) == 0);
    } else if (setup == "otheruser") {
      QVERIFY(chown(path.c_str(), 65534, 65534) == 0);
    } else if (setup == "otherfolder") {
      QVERIFY(chown(real.c_str(), 65534, 65534) == 0);
    } else if (setup == "dirdb") {
      // A folder takes the place of the database under another name, so the good file beside it
      // stays for the comparison.
      path = base + "/real/dir.sqlite3";
      QVERIFY(mkdir(path.c_str(), 0700) == 0);
    }
    const std::string before = Slurp(real + "/usage.sqlite3");
    for (auto mode : {UsageStore::Mode::Write, UsageStore::Mode::Read}) {
      if (mode == UsageStore::Mode::Read && (setup == "openfolder" || setup == "otherfolder"))
        continue;  // reading checks the file, not the folder it is in
      try {
        UsageStore::Open(path, mode);
        QFAIL("opened");
      } catch (const UsageStoreError& e) {
        QVERIFY2(OneLine(e.what()), e.what());
        QVERIFY2(std::string(e.what()).find(says.toStdString()) != std::string::npos, e.what());
      }
    }
    QCOMPARE(Slurp(real + "/usage.sqlite3"), before);
    // Mode and owner are put back before the last open, which would otherwise be refused for the
    // same reason. Owner 0 is right because those two rows run as root.
    chmod(real.c_str(), 0700);
    if (setup == "otheruser") QVERIFY(chown((real + "/usage.sqlite3").c_str(), 0, 0) == 0);
    if (setup == "otherfolder") QVERIFY(chown(real.c_str(), 0, 0) == 0);
    QCOMPARE(UsageStore::Open(real + "/usage.sqlite3", UsageStore::Mode::Read)->Interfaces().size(),
             1u);
  }

  // A damaged file is moved aside, byte for byte, and a new one started;
  // reading refuses it and leaves it.
  void damagedFiles_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("truncated") << "truncate";
    QTest::newRow("a page overwritten") << "scribble";
  }
  // Damages a database of many pages in one of three ways, then checks that a reader refuses it
  // and changes nothing, and that a writer moves it aside and starts again.
  void damagedFiles() {
    QFETCH(QString, damage);
    const std::string folder = Folder(QTest::currentDataTag());
    const std::string path = folder + "/usage.sqlite3";
    {
      auto s = UsageStore::Open(path, UsageStore::Mode::Write);
      const int64_t id = s->FindOrAddInterface("eth0", "", "physical", 0);
      std::vector<UsageRow> many;
      for (int i = 0; i < 3000; ++i)
        many.push_back(Minute(id, Utc("2026-01-15 09:00") + 60 * i, 1, 1));
      s->WriteBatch(many, {}, "boot", Utc("2026-01-01 00:00"));
    }
    const std::string good = Slurp(path);
    // More than eight blocks of 4096 bytes, so the middle, where two of the damages start, is far
    // behind the file's header.
    QVERIFY(good.size() > 8 * 4096);
    if (damage == "garbage") {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(9000, 'x');
    } else if (damage == "truncate") {
      QVERIFY(truncate(path.c_str(), static_cast<off_t>(good.size() / 2)) == 0);
    } else {
      // Opened for reading and writing, so the file is not emptied: the 4096 bytes replace what is
      // in the middle and the length stays the same.
      std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(good.size() / 2));
      f << std::string(4096, '\xff');
    }
    const std::string damaged = Slurp(path);
    // A reader reads only what it needs: the damage is refused by the open
    // or by the read that meets it, as damage, in one line.
    try {
      // All three tiers are read over the whole range of time, because a damaged page is noticed
      // only when something reads it.
      auto r = UsageStore::Open(path, UsageStore::Mode::Read);
      r->Interfaces();
      for (Tier tier : {Tier::Minute, Tier::Hour, Tier::Day})
        r->Rows(tier, INT64_MIN / 2, INT64_MAX / 2);
      QFAIL("read a damaged file");
    } catch (const UsageStoreDamaged& e) {
      QVERIFY2(OneLine(e.what()) && std::string(e.what()).find("damaged") != std::string::npos,
               e.what());
    }
    QCOMPARE(Slurp(path), damaged);
    // Opening for writing succeeds where reading failed. The damaged bytes must be found under the
    // path in MovedAside(), and the new database is empty and of the current version.
    auto s = UsageStore::Open(path, UsageStore::Mode::Write);
    QVERIFY(!s->MovedAside().empty());
    QCOMPARE(Slurp(s->MovedAside()), damaged);
    QVERIFY(s->Interfaces().empty());
    QCOMPARE(s->Version(), kSchemaVersion);
  }

  // Where root: a full file system and a read-only state folder, on a
  // small tmpfs of a private mount namespace.
  void fullAndReadOnly() {
    if (geteuid() != 0) QSKIP("needs root for a tmpfs of its own");
    // The new namespace holds for the rest of the process. Test functions run in the order they
    // are declared and this is the last, so no other case runs inside it.
    QVERIFY(unshare(CLONE_NEWNS) == 0);
    // A new namespace can still pass its mounts on to the one it was copied from. Making the whole
    // tree private keeps the tmpfs out of the host's view.
    QVERIFY(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
    const std::string mnt = Folder("tmpfs");
    QVERIFY(mkdir(mnt.c_str(), 0700) == 0);
    QVERIFY(mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0);
    const std::string path = mnt + "/vorn/usage.sqlite3";
    auto store = UsageStore::Open(path, UsageStore::Mode::Write);
    const int64_t id = store->FindOrAddInterface("eth0", "", "physical", 0);
    const UsageRow first = Minute(id, Utc("2026-01-15 09:00"), 12345, 678);
    store->WriteBatch(std::span(&first, 1), {}, "boot", Utc("2026-01-01 00:00"));
    // Fill what is left of the file system, then ask for more.
    {
      std::ofstream fill(mnt + "/fill", std::ios::binary);
      const std::string block(4096, 'f');
      // Writes until the stream fails, which happens once the tmpfs has no room left. The block
      // around it closes the file.
      while (fill.write(block.data(), block.size())) {
      }
    }
    std::vector<UsageRow> more;
    // 3999 more minutes, too many for the free space left inside the database file.
    for (int i = 1; i < 4000; ++i) more.push_back(Minute(id, first.startUtc + 60 * i, 7, 7));
    try {
      store->WriteBatch(more, {}, "boot", Utc("2026-01-01 00:00"));
      QFAIL("wrote to a full file system");
    } catch (const UsageStoreError& e) {
      QVERIFY2(OneLine(e.what()) && std::string(e.what()).find("full") != std::string::npos,
               e.what());
    }
    // The store has to stay usable after the failed batch and still give the minute written before
    // it.
    QCOMPARE(store->TotalsFor(id, first.startUtc, first.startUtc + 60).rxBytes, 12345u);
    // The file system cannot be made read-only while a file on it is open for writing. The filler
    // is removed next, so the last open has room again.
    store.reset();
    QVERIFY(unlink((mnt + "/fill").c_str()) == 0);

    // Read-only: the recorder cannot start there, and says so in a line.
    QVERIFY(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=256k") == 0);
    const std::string before = Slurp(path);
    try {
      // Root passes the checks of file modes, so it takes a read-only mount to forbid the writing.
      UsageStore::Open(path, UsageStore::Mode::Write);
      QFAIL("opened for writing on a read-only file system");
    } catch (const UsageStoreError& e) {
      QVERIFY2(OneLine(e.what()), e.what());
    }
    QCOMPARE(Slurp(path), before);
    // Remounting without MS_RDONLY makes it writable again.
    QVERIFY(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT, "size=256k") == 0);
    auto again = UsageStore::Open(path, UsageStore::Mode::Write);
    QCOMPARE(again->TotalsFor(id, first.startUtc, first.startUtc + 60).txBytes, 678u);
    again.reset();
    // Closed and unmounted so that the temporary directory can be removed, since a folder with a
    // file system mounted on it cannot be deleted.
    umount2(mnt.c_str(), MNT_DETACH);
  }
};

QTEST_GUILESS_MAIN(TestUsageStore)
#include "test_usage_store.moc"
