// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-usage's command line over a small database made through the store:
// the units, the totals table, the export's rows and columns, the date
// range and the errors.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <ctime>

#include "usage/cli/usage_cli.h"
#include "usage/store/usage_store.h"
#include "usage_fixture.h"

using namespace vorn::usage;
using vorn::test::Utc;

namespace {

// A code of -1 means the program did not exit normally, which no case here expects.
struct Run {
  int code = -1;
  QString out, err;
};

Run Cli(const QStringList& args) {
  QProcess p;
  p.start(VORN_USAGE_BIN, args);
  p.waitForFinished(30000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// The one peak argument fills both directions, the sent one at half: a peak of 80 gives 80 and 40,
// as the CSV case expects. The length is 60 seconds and the gap bytes are 0.
UsageRow Row(int64_t id, int64_t start, uint64_t rx, uint64_t tx, uint64_t peak = 0) {
  return {id, start, 60, rx, tx, peak, peak / 2, 0, 0};
}

}  // namespace

class TestUsageCli : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  QString db_;

 private slots:
  // Fills the one database that the other cases read. The time zone is set first, because the
  // periods computed below and the expected ranges are days in Berlin.
  void initTestCase() {
    vorn::test::UseBerlinTime();
    QVERIFY(dir_.isValid());
    db_ = dir_.filePath("vorn/usage.sqlite3");
    auto s = UsageStore::Open(db_.toStdString(), UsageStore::Mode::Write);
    const int64_t eth = s->FindOrAddInterface("eth0", "02:00:00:00:00:01", "physical", 0);
    // The comma and the quote in the name make the CSV export quote the field, and the empty
    // address gives an empty column.
    const int64_t odd = s->FindOrAddInterface("we,ird\"", "", "virtual", 0);
    // Fixed rows in January 2026 (Berlin): the 15th 09:00 local is 08:00 UTC.
    const UsageRow fixed[] = {Row(eth, Utc("2026-01-15 08:00"), 1000, 2000, 80),
                              Row(eth, Utc("2026-01-15 08:01"), 500, 0, 40),
                              Row(eth, Utc("2026-01-16 22:59"), 7, 7),  // 23:59 local on the 16th
                              Row(eth, Utc("2026-01-16 23:00"), 9, 9),  // 00:00 local on the 17th
                              Row(odd, Utc("2026-01-15 08:00"), 1, 2)};
    s->WriteBatch(fixed, {}, "boot", Utc("2026-01-01 00:00"));
    // And rows around now for the totals: today, yesterday, before this month.
    const int64_t now = std::time(nullptr);
    const Period today = LocalDay(now), yesterday = LocalDay(now, -1);
    const Period month = BillingMonth(now), last = BillingMonth(now, 1, -1);
    // Each row sits at the start of its period. On the 1st of a month yesterday falls into last
    // month too, whose sum is then 5,002,000,000 bytes and still prints as 5.00 GB.
    const UsageRow recent[] = {Row(eth, today.fromUtc, 1234567, 89),
                               Row(eth, yesterday.fromUtc, 2000000, 0),
                               Row(eth, last.fromUtc, 5'000'000'000, 1)};
    s->WriteBatch(recent, {}, "boot", Utc("2026-01-01 00:00"));
    month_ = month;
    // False on the 1st of a month, when yesterday's bytes do not count towards this month.
    // totals() picks its expected text by it.
    sameMonthYesterday_ = yesterday.fromUtc >= month.fromUtc;
  }

  void humanBytes_data() {
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << 999ULL << false << "999 B";
    QTest::newRow("kilo") << 1000ULL << false << "1.00 kB";
    QTest::newRow("three digits") << 1234567ULL << false << "1.23 MB";
    // 999999 / 1000 is 999.999, which at three digits would round to 1000 kB, so the value has to
    // move on to the next unit.
    QTest::newRow("rounds up into the next unit") << 999999ULL << false << "1.00 MB";
    QTest::newRow("tens") << 45678ULL << false << "45.7 kB";
    QTest::newRow("hundreds") << 456789ULL << false << "457 kB";
    QTest::newRow("binary below 1024") << 1023ULL << true << "1023 B";
    QTest::newRow("binary kibi") << 1536ULL << true << "1.50 KiB";
    // 1234567 / 1048576 is about 1.177, hence 1.18 MiB where the decimal units give 1.23 MB.
    QTest::newRow("binary mebi") << 1234567ULL << true << "1.18 MiB";
    // The largest 64-bit count is about 18.4 * 10^18, so no unit above EB is needed.
    QTest::newRow("largest") << 18446744073709551615ULL << false << "18.4 EB";
  }
  void humanBytes() {
    QFETCH(qulonglong, bytes);
    QFETCH(bool, binary);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(HumanBytes(bytes, binary)), text);
  }

  void totals() {
    const Run r = Cli({"--totals", "--db=" + db_});
    QCOMPARE(r.code, 0);
    const auto lines = r.out.split('\n', Qt::SkipEmptyParts);
    // The heading and one line for each of the two interfaces. The empty part after the last
    // newline is skipped.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("interface"));
    QVERIFY(lines[0].contains("today (in / out)") && lines[0].contains("last month (in / out)"));
    const QString eth = lines[1];
    QVERIFY2(eth.startsWith("eth0") && eth.contains("physical"), qPrintable(eth));
    QVERIFY2(eth.contains("1.23 MB / 89 B"), qPrintable(eth));  // today
    QVERIFY2(eth.contains("2.00 MB / 0 B"), qPrintable(eth));   // yesterday
    QVERIFY2(eth.contains("5.00 GB / 1 B"), qPrintable(eth));   // last month
    // With yesterday in the same month the sum is 1,234,567 + 2,000,000 = 3,234,567 bytes, shown
    // as 3.23 MB. Otherwise today's bytes stand alone.
    const QString thisMonth = sameMonthYesterday_ ? "3.23 MB / 89 B" : "1.23 MB / 89 B";
    QVERIFY2(eth.contains(thisMonth), qPrintable(eth));
    const Run bin = Cli({"--totals", "--binary", "--db=" + db_});
    QVERIFY2(bin.out.contains("1.18 MiB / 89 B"), qPrintable(bin.out));
  }

  // Rows come grouped by interface and by time within each, so the odd interface's 08:00 follows
  // eth0's later rows. The row at 23:00 UTC on the 16th is missing because it is already the 17th
  // in Berlin. A quote inside a quoted field is doubled.
  void exportCsv() {
    const Run r = Cli({"--export=csv", "--resolution=minute", "--from=2026-01-15",
                       "--to=2026-01-16", "--db=" + db_});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out,
             QString("interface,mac,kind,start_utc,seconds,rx_bytes,tx_bytes,rx_peak_kbps,"
                     "tx_peak_kbps\n"
                     "eth0,02:00:00:00:00:01,physical,2026-01-15T08:00:00Z,60,1000,2000,80,40\n"
                     "eth0,02:00:00:00:00:01,physical,2026-01-15T08:01:00Z,60,500,0,40,20\n"
                     "eth0,02:00:00:00:00:01,physical,2026-01-16T22:59:00Z,60,7,7,0,0\n"
                     "\"we,ird\"\"\",,virtual,2026-01-15T08:00:00Z,60,1,2,0,0\n"));
  }

  // --from and --to are local days, both included.
  void exportRange_data() {
    QTest::addColumn<QStringList>("range");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<int>("rows");
    QTest::addColumn<qulonglong>("ethRx");
    // The rows column counts both interfaces, ethRx sums eth0 alone: one hour each makes 2 rows,
    // and 1000 + 500 makes 1500.
    QTest::newRow("one day, by hour")
        << QStringList{"--from=2026-01-15", "--to=2026-01-15"} << "hour" << 2 << 1500ULL;
    QTest::newRow("the day after ends at local midnight")
        << QStringList{"--from=2026-01-16", "--to=2026-01-16"} << "minute" << 1 << 7ULL;
    QTest::newRow("the 17th starts at 23:00 UTC")
        << QStringList{"--from=2026-01-17", "--to=2026-01-17"} << "day" << 1 << 9ULL;
    // eth0 has traffic on three days and the odd interface on one, so 4 rows. The sum is 1000 +
    // 500 + 7 + 9 = 1516.
    QTest::newRow("three days by day")
        << QStringList{"--from=2026-01-15", "--to=2026-01-17"} << "day" << 4 << 1516ULL;
    // Without --from the range is open at the start. An empty result must still be a valid JSON
    // array.
    QTest::newRow("nothing before") << QStringList{"--to=2026-01-14"} << "day" << 0 << 0ULL;
  }
  void exportRange() {
    QFETCH(QStringList, range);
    QFETCH(QString, resolution);
    QFETCH(int, rows);
    QFETCH(qulonglong, ethRx);
    const Run r =
        Cli(range + QStringList{"--export=json", "--resolution=" + resolution, "--db=" + db_});
    QCOMPARE(r.code, 0);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError && doc.isArray(), qPrintable(r.out));
    QCOMPARE(doc.array().size(), rows);
    qulonglong rx = 0;
    for (const auto& v : doc.array()) {
      const QJsonObject o = v.toObject();
      // Nine keys, as many as the CSV has columns.
      QCOMPARE(o.keys().size(), 9);
      QVERIFY(o["start_utc"].toString().endsWith('Z'));
      if (o["interface"].toString() == "eth0") rx += o["rx_bytes"].toInteger();
    }
    QCOMPARE(rx, ethRx);
  }

  // Mistakes on the command line end with 2, a database that is not there with 1.
  void errors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown") << QStringList{"--total"} << 2 << "unknown argument --total";
    QTest::newRow("two actions") << QStringList{"--totals", "--export=csv"} << 2 << "--totals or";
    QTest::newRow("bad format") << QStringList{"--export=xml"} << 2 << "csv or json";
    // 28 is the last day that every month has, so 29 is the first value refused.
    QTest::newRow("month start 29")
        << QStringList{"--totals", "--month-start=29"} << 2 << "1 to 28";
    // The text has the right form but February 2026 has 28 days, so the date itself must be
    // checked as well.
    QTest::newRow("no such date") << QStringList{"--export=csv", "--from=2026-02-30"} << 2
                                  << "YYYY-MM-DD";
    QTest::newRow("bad resolution")
        << QStringList{"--export=csv", "--resolution=week"} << 2 << "minute, hour or day";
    QTest::newRow("no database") << QStringList{"--totals", "--db=/nonexistent/usage.sqlite3"} << 1
                                 << "no usage database";
  }
  // Nothing may reach standard output on an error, so that an export sent to a file holds no
  // message.
  void errors() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    const Run r = Cli(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.count('\n') == 1 && r.err.contains(says), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
  }

 private:
  Period month_;
  bool sameMonthYesterday_ = false;
};

QTEST_GUILESS_MAIN(TestUsageCli)
#include "test_usage_cli.moc"
