// SPDX-License-Identifier: GPL-3.0-or-later
// The window's totals over a real database read through the store are the
// ones `vorn-usage --totals` prints: every interface, every period, SI and
// binary, and with a billing month from the 15th. A damaged file is said in
// the window's line, read no further and left as it is.
#include <sqlite3.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>

#include "usage/quota/quota_config.h"
#include "usage/window/fake_usage_source.h"
#include "usage/window/sqlite_usage_source.h"
#include "usage/window/usage_db_fixture.h"
#include "usage/window/usage_graph.h"
#include "usage/window/usage_window.h"

using namespace vorn::usage;

// Each test fills a SQLite file through the fixture, then builds a window over a source that reads
// this file and checks the texts of its widgets. For the totals the command-line program reads the
// same file first, and its printed columns become the expected cells. For damage the bytes are
// changed underneath SQLite, and the window has to report it, keep reporting it after another
// read, and recover once a good file sits at the same path. The clock is taken once per test and
// handed to the window, so rows and periods are measured from the same moment.
class TestUsageWindowTotals : public QObject {
  Q_OBJECT

 private slots:
  void matchesTheCommandLine_data() {
    QTest::addColumn<bool>("binary");
    QTest::addColumn<int>("monthStart");
    QTest::newRow("SI") << false << 1;
    QTest::newRow("binary") << true << 1;
    QTest::newRow("months from the 15th") << false << 15;
  }
  void matchesTheCommandLine() {
    QFETCH(bool, binary);
    QFETCH(int, monthStart);
    // Days and months begin at local midnight, so the window in this process and the program
    // started below need the same zone; the child gets it through its own TZ.
    vorn::test::ScopedTimeZone tz("Europe/Berlin");
    vorn::test::UsageDbFixture db;
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    db.AddInterface(1, "eth0", "52:54:00:12:34:56", "physical", now - 90 * 86400);
    db.AddInterface(2, "wlan0", "", "wireless", now - 40 * 86400);
    db.AddInterface(3, "veth9", "02:00:00:00:00:09", "virtual", now - 3 * 86400);
    db.Begin();
    // Every 97 minutes for 80 days, bytes growing, so each period has its own sums.
    uint64_t k = 1;
    // 80 days reach past the start of last month, which is at most 62 days back. The step of 5820
    // seconds gives eth0 1188 rows; wlan0 gets every third (396) and veth9 every fifth (237), with
    // zero for its second count.
    for (int64_t t = now - now % 60 - 80 * 86400; t < now - 60; t += 97 * 60, ++k) {
      db.AddMinute(1, t, 1'000'003 * k, 7'919 * k);
      if (k % 3 == 0) db.AddMinute(2, t, 65'537 * k, 1'023 * k);
      if (k % 5 == 0) db.AddMinute(3, t, 999 * k, 0);
    }
    db.Commit();
    // The rows must be committed and the file closed before another process and the window's own
    // source read it.
    db.Close();

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "Europe/Berlin");
    cli.setProcessEnvironment(env);
    QStringList args = {"--totals", QString::fromStdString("--db=" + db.path),
                        QStringLiteral("--month-start=%1").arg(monthStart)};
    if (binary) args << "--binary";
    cli.start(VORN_USAGE_BIN, args);
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    QMap<QString, QStringList> printed;  // name -> since, then in/out of the four periods
    const QStringList lines =
        QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The first line is the heading. Columns are parted by two or more blanks, so the single
    // blanks inside "1.00 kB" and around the slash do not split a cell.
    for (const QString& line : lines.mid(1)) {
      const QStringList cols = line.split(QRegularExpression("\\s{2,}"));
      QVERIFY2(cols.size() == 7, qPrintable(line));
      QStringList v{cols[2]};
      // The second column is not compared. Each of the four periods splits into its two
      // directions, so an entry holds 1 + 4 * 2 = 9 texts, in the order the table's columns are
      // read below.
      for (int c = 3; c < 7; ++c) v << cols[c].split(" / ");
      printed[cols[0]] = v;
    }
    QCOMPARE(printed.size(), 3);

    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/usage.ini";
    // The program takes one start day for all interfaces from its option, while the window reads
    // it per interface from the ini, so the same day is written for each name and MAC.
    for (const auto& [name, mac] : {std::pair{"eth0", "52:54:00:12:34:56"}, std::pair{"wlan0", ""},
                                    std::pair{"veth9", "02:00:00:00:00:09"}})
      WriteQuota(ini, name, mac, {0, monthStart});
    UsageWindowOptions o;
    o.stateFolder = dir.path().toStdString();
    o.quotaIniPath = ini;
    // A fixed clock keeps the window's periods where the rows were laid out, even if a minute
    // passes while the program runs.
    o.now = [now] { return now; };
    o.liveSampling = false;
    UsageWindow w(std::make_unique<SqliteUsageSource>(db.path), o);
    if (binary) w.findChild<QComboBox*>()->setCurrentIndex(1);
    w.findChild<QCheckBox*>()->setChecked(true);
    QTreeWidget* t = w.Totals();
    QCOMPARE(t->topLevelItemCount(), 3);
    for (int r = 0; r < t->topLevelItemCount(); ++r) {
      const QTreeWidgetItem* item = t->topLevelItem(r);
      QStringList shown{item->text(UsageWindow::ColSince)};
      for (int c = UsageWindow::ColTodayIn; c <= UsageWindow::ColLastMonthOut; ++c)
        shown << item->text(c);
      // Rows are matched by name, so their order in the table does not matter. A name the program
      // did not print yields an empty list and fails here.
      QCOMPARE(shown, printed.value(item->text(UsageWindow::ColName)));
    }
  }
  // The window reads only what it shows, so the damage is found by the
  // read that meets it: the file that is no database at all, and a page of
  // the minutes the 24-hour graph reads.
  void damagedFile_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("a page of minutes overwritten") << "minutes";
  }
  void damagedFile() {
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/usage.sqlite3";
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    // Used for the file that gets damaged and for its replacement. 1200 minutes are 20 hours, so
    // the rows lie inside the 24-hour graph and are enough to spread over several pages.
    const auto fill = [now](vorn::test::UsageDbFixture& db) {
      db.AddInterface(1, "eth0", "52:54:00:12:34:56", "physical", now - 86400);
      db.Begin();
      for (int64_t t = now - now % 60 - 1200 * 60; t < now - 60; t += 60)
        db.AddMinute(1, t, 1'000'003, 7'919);
      db.Commit();
      db.Close();
    };
    {
      vorn::test::UsageDbFixture db(path);
      fill(db);
    }
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (damage == "garbage") {
      // Without SQLite's header string at the start, the file is refused as a whole.
      QVERIFY(file.resize(0));
      file.write(QByteArray(9000, 'x'));
    } else {
      // A leaf of the minute table, as SQLite's own page statistics name it.
      sqlite3* db = nullptr;
      QCOMPARE(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      sqlite3_stmt* s = nullptr;
      // Needs an SQLite built with the dbstat table. OFFSET 1 takes the second leaf, so the table
      // must fill at least two; the database header and the schema on page 1 stay intact.
      QCOMPARE(sqlite3_prepare_v2(db,
                                  "SELECT pageno, (SELECT page_size FROM pragma_page_size) FROM "
                                  "dbstat WHERE name = 'minute' AND pagetype = 'leaf' "
                                  "ORDER BY pageno LIMIT 1 OFFSET 1",
                                  -1, &s, nullptr),
               SQLITE_OK);
      QCOMPARE(sqlite3_step(s), SQLITE_ROW);
      const qint64 page = sqlite3_column_int64(s, 0), size = sqlite3_column_int64(s, 1);
      sqlite3_finalize(s);
      sqlite3_close(db);
      // SQLite counts pages from 1: page 5 of 4096 bytes starts at byte 16384. 0xff is no valid
      // page type, so a read that reaches this page reports corruption.
      QVERIFY(file.seek((page - 1) * size));
      file.write(QByteArray(static_cast<int>(size), '\xff'));
    }
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Kept to compare byte by byte after the window has read the file twice.
    const QByteArray damaged = file.readAll();
    file.close();

    UsageWindowOptions o;
    o.stateFolder = dir.path().toStdString();
    o.quotaIniPath = o.stateFolder + "/usage.ini";
    o.now = [now] { return now; };
    o.liveSampling = false;
    UsageWindow w(std::make_unique<SqliteUsageSource>(path), o);
    // Gives the text of the first label that contains the word, or an empty string if none does.
    const auto says = [&w](const QString& what) {
      for (const QLabel* l : w.findChildren<QLabel*>())
        if (l->text().contains(what)) return l->text();
      return QString();
    };
    const QString line = says("damaged");
    QVERIFY2(!line.isEmpty(), "no line says the file is damaged");
    QVERIFY2(!line.contains('\n') && line.contains(QString::fromStdString(path)), qPrintable(line));
    // Another range may not touch the overwritten page at all; a read that meets no damage must
    // not clear the line.
    w.SetRange(GraphRange::Month);
    w.Reload();
    QVERIFY2(!says("damaged").isEmpty(), "a later read forgot the damage");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), damaged);
    file.close();

    // The recorder moves the damaged file aside and starts a new one.
    const std::string fresh = dir.path().toStdString() + "/fresh.sqlite3";
    {
      vorn::test::UsageDbFixture db(fresh);
      fill(db);
    }
    // The rename puts a different file under the same path. A handle still open on the old one
    // would go on seeing the damaged bytes, so the reload has to reach the new file.
    QVERIFY(std::rename(fresh.c_str(), path.c_str()) == 0);
    w.SetRange(GraphRange::Day);
    w.Reload();
    QVERIFY2(says("damaged").isEmpty(), qPrintable(says("damaged")));
    QCOMPARE(w.Totals()->topLevelItemCount(), 1);
    QVERIFY(!w.Graph()->Series().points.empty());
  }
};

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestUsageWindowTotals)
#include "test_usage_window_totals.moc"
