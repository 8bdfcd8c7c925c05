// SPDX-License-Identifier: GPL-3.0-or-later
// The monthly allowances: usage.ini, the thresholds, and the notifications
// the recorder's watch sends to a notification server on a private bus at
// 80, 90 and 100 % once each a month.
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>
#include <mutex>

#include "support/private_bus.h"
#include "support/xsession.h"
#include "usage/quota/quota_config.h"
#include "usage/quota/quota_monitor.h"
#include "usage/quota/quota_notices.h"
#include "usage/window/fake_usage_source.h"
#include "usage/window/notification_server.h"
#include "usage/window/usage_db_fixture.h"

using namespace vorn::usage;

// Tests the allowances from the inside out: QuotaLevel and DueLevel as tables of values, then the
// ini files in temporary folders, then QuotaMonitor over a database and a D-Bus server. QtTest
// feeds each _data table to the function of the same name, row by row. The two monitor tests share
// one bus, started by whichever needs it first, so the server's list of summaries runs on from one
// test to the next. Each of them sets its own time zone, clock and database.
class TestQuotaNotices : public QObject {
  Q_OBJECT

  std::unique_ptr<PrivateNotificationBus> bus_;
  QString address_;
  // Owned by bus_ and valid only while that lives.
  NotificationServer* server_ = nullptr;

 private slots:
  void initTestCase() {
    // A skip here skips all the tests, the tables without D-Bus too.
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
      QSKIP("needs dbus-daemon (Debian package dbus-daemon)");
  }

  void cleanupTestCase() {
    // Qt keeps a named connection open until it is disconnected by name, so this one is closed
    // before its daemon ends.
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    bus_.reset();
  }

  void levels_data() {
    QTest::addColumn<quint64>("used");
    QTest::addColumn<quint64>("allowance");
    QTest::addColumn<int>("level");
    // An allowance of 0 means none is set, so no amount used reaches a level.
    QTest::newRow("no allowance") << quint64(5000) << quint64(0) << 0;
    QTest::newRow("just below 80") << quint64(799) << quint64(1000) << 0;
    QTest::newRow("80") << quint64(800) << quint64(1000) << 80;
    QTest::newRow("89.9") << quint64(899) << quint64(1000) << 80;
    QTest::newRow("90") << quint64(900) << quint64(1000) << 90;
    QTest::newRow("99.9") << quint64(999) << quint64(1000) << 90;
    QTest::newRow("100") << quint64(1000) << quint64(1000) << 100;
    QTest::newRow("over") << quint64(3000) << quint64(1000) << 100;
    // The used amount is rounded down to a few bytes under 90 %, so 80 is right. Multiplying it by
    // 100 in 64 bits would wrap around.
    QTest::newRow("huge, no overflow") << quint64(UINT64_MAX / 10 * 9) << quint64(UINT64_MAX) << 80;
  }
  void levels() {
    QFETCH(quint64, used);
    QFETCH(quint64, allowance);
    QFETCH(int, level);
    QCOMPARE(QuotaLevel(used, allowance), level);
  }

  // The months are just two different values to compare: 100 again is the same month, 200 a new
  // one. A due level of 0 means there is nothing to send.
  void due_data() {
    QTest::addColumn<qint64>("shownMonth");
    QTest::addColumn<int>("shownLevel");
    QTest::addColumn<qint64>("month");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("due");
    QTest::newRow("nothing reached") << qint64(100) << 0 << qint64(100) << 0 << 0;
    QTest::newRow("first threshold") << qint64(100) << 0 << qint64(100) << 80 << 80;
    QTest::newRow("shown already") << qint64(100) << 80 << qint64(100) << 80 << 0;
    QTest::newRow("next threshold") << qint64(100) << 80 << qint64(100) << 90 << 90;
    QTest::newRow("a jump shows the highest") << qint64(100) << 0 << qint64(100) << 100 << 100;
    // The ones jumped over count as shown: an allowance raised later, or
    // a month summed lower, brings none of them.
    QTest::newRow("after a jump, 90 counts as shown")
        << qint64(100) << 100 << qint64(100) << 90 << 0;
    QTest::newRow("after a jump, 80 counts as shown")
        << qint64(100) << 100 << qint64(100) << 80 << 0;
    QTest::newRow("new month starts over") << qint64(100) << 100 << qint64(200) << 80 << 80;
    QTest::newRow("new month, not reached") << qint64(100) << 100 << qint64(200) << 0 << 0;
  }
  void due() {
    QFETCH(qint64, shownMonth);
    QFETCH(int, shownLevel);
    QFETCH(qint64, month);
    QFETCH(int, level);
    QFETCH(int, due);
    QCOMPARE(DueLevel({shownMonth, shownLevel}, month, level), due);
  }

  void iniFile_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("allowance");
    QTest::addColumn<int>("day");
    // Empty text makes iniFile write no file at all, so this row covers a missing one: no
    // allowance, month from the 1st.
    QTest::newRow("missing") << "" << quint64(0) << 1;
    QTest::newRow("set")
        << "[eth0 52:54:00:12:34:56]\nallowance_bytes=50000000000\nmonth_start_day=15\n"
        << quint64(50'000'000'000) << 15;
    // The MAC matches but the name does not: a section belongs to both together.
    QTest::newRow("other interface") << "[eth1 52:54:00:12:34:56]\nallowance_bytes=5\n"
                                     << quint64(0) << 1;
    // A bad day falls back to 1 without losing the allowance beside it.
    QTest::newRow("day out of range")
        << "[eth0 52:54:00:12:34:56]\nallowance_bytes=7\nmonth_start_day=31\n"
        << quint64(7) << 1;
    // The leading 50 must not be taken as an allowance of 50 bytes.
    QTest::newRow("allowance no number") << "[eth0 52:54:00:12:34:56]\nallowance_bytes=50GB\n"
                                         << quint64(0) << 1;
  }
  void iniFile() {
    QFETCH(QString, text);
    QFETCH(quint64, allowance);
    QFETCH(int, day);
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/usage.ini";
    if (!text.isEmpty()) {
      // Closed at the end of this block, so the text is on disk before ReadQuota opens the file.
      QFile f(QString::fromStdString(path));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(text.toUtf8());
    }
    const QuotaChoice c = ReadQuota(path, "eth0", "52:54:00:12:34:56");
    QCOMPARE(c.allowanceBytes, allowance);
    QCOMPARE(c.monthStartDay, day);
  }

  void writeMakesThePrivateFolder() {
    QTemporaryDir dir;
    // Neither config nor vorn exists yet; WriteQuota has to make both.
    const std::string path = dir.path().toStdString() + "/config/vorn/usage.ini";
    const QuotaChoice c{123'456'789'012ULL, 9};
    WriteQuota(path, "wlan0", "", c);
    QCOMPARE(ReadQuota(path, "wlan0", ""), c);
    // The entry written without a MAC does not serve for the same name with one.
    QCOMPARE(ReadQuota(path, "wlan0", "aa:bb:cc:dd:ee:ff"), QuotaChoice{});
    struct stat st;
    QCOMPARE(stat((dir.path().toStdString() + "/config/vorn").c_str(), &st), 0);
    // The mask drops the file type bits; what is left gives access to the owner alone.
    QCOMPARE(st.st_mode & 0777, 0700u);
  }

  void noticeFileRoundTrip() {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/quota-notices.ini";
    QCOMPARE(ReadNotice(path, "eth0", ""), NoticeState{});
    WriteNotice(path, "eth0", "", {1796083200, 90});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(ReadNotice(path, "eth0", ""), (NoticeState{1796083200, 90}));
    QCOMPARE(ReadNotice(path, "eth1", ""), NoticeState{});
  }

  void notifications() {
    StartServer();
    // dec1 is midnight in UTC, so the month has to be reckoned in that zone to start there.
    vorn::test::ScopedTimeZone tz("UTC");
    vorn::test::UsageDbFixture db;
    const int64_t dec1 = 1796083200;  // 2026-12-01 00:00 UTC
    int64_t now = dec1 + 10 * 86400;
    db.AddInterface(1, "eth0", "52:54:00:12:34:56", "physical", dec1 - 86400);
    db.AddInterface(2, "wlan0", "", "wireless", dec1 - 86400);
    // Counted in, these bytes alone would be 500 % of the allowance.
    db.AddMinute(1, dec1 - 600, 5000, 0);  // last month: not counted
    const std::string ini = db.dir.path().toStdString() + "/usage.ini";
    WriteQuota(ini, "eth0", "52:54:00:12:34:56", {1000, 1});
    // The clock reads now by reference, so setting now further down moves the time for monitors
    // made later.
    QuotaMonitorOptions o{db.path, ini, QuotaMonitor::NoticePathFor(db.path), [&] { return now; }};
    auto client = QDBusConnection::connectToBus(address_, QStringLiteral("client"));
    QVERIFY(client.isConnected());

    // A new monitor each time stands for a restart: what was shown before must come from the
    // notice file, not from memory.
    const auto step = [&](uint64_t rx, uint64_t tx, int expectSent) {
      // Static, so each step's row gets a minute of its own: 01:00, 01:01 and so on.
      static int64_t t = 0;
      db.AddMinute(1, dec1 + 3600 + 60 * t++, rx, tx);
      QuotaMonitor m(o, client);
      QCOMPARE(m.Check(), expectSent);
    };
    // Both directions count and the sum runs on: 700, 800, 810, 900, 1100 and 1200 of 1000 bytes.
    step(700, 0, 0);  // 70 %
    step(50, 50, 1);  // 80 %
    step(10, 0, 0);   // 81 %: shown already
    step(0, 90, 1);   // 90 %
    step(200, 0, 1);  // 110 %
    step(100, 0, 0);
    // Comparing the whole list works because this is the first test to use the shared server.
    QCOMPARE(server_->Summaries(),
             QStringList({"VORN Usage|vorn|eth0 has used 80 % of its monthly allowance",
                          "VORN Usage|vorn|eth0 has used 90 % of its monthly allowance",
                          "VORN Usage|vorn|eth0 has used its monthly allowance"}));
    // The next month starts over: 900 bytes in it shows 90 % at once, alone.
    now = dec1 + 31 * 86400 + 3600;
    // The row starts at the very first second of January, which already belongs to the new month.
    db.AddMinute(1, dec1 + 31 * 86400, 900, 0);
    QuotaMonitor m(o, client);
    QCOMPARE(m.Check(), 1);
    QCOMPARE(server_->Summaries().size(), 4);
    QCOMPARE(server_->Summaries().back(),
             "VORN Usage|vorn|eth0 has used 90 % of its monthly allowance");
  }

  // A change of usage.ini is seen without a restart.
  void iniChangeIsWatched() {
    StartServer();
    vorn::test::ScopedTimeZone tz("UTC");
    vorn::test::UsageDbFixture db;
    const int64_t dec1 = 1796083200;
    db.AddInterface(1, "eth0", "", "physical", dec1);
    db.AddMinute(1, dec1 + 60, 950, 0);
    // The folders do not exist when the monitor is made, so it has to notice them appear as well.
    const std::string ini = db.dir.path().toStdString() + "/config/vorn/usage.ini";
    // If the earlier test opened "client", Qt hands back that same connection.
    auto client = QDBusConnection::connectToBus(address_, QStringLiteral("client"));
    QuotaMonitor m(
        {db.path, ini, QuotaMonitor::NoticePathFor(db.path), [&] { return dec1 + 3600; }}, client);
    QSignalSpy spy(&m, &QuotaMonitor::Notified);
    QCOMPARE(m.Check(), 0);  // no allowance yet
    // The server still holds the summaries of the test before, so the count starts from here.
    const int before = static_cast<int>(server_->Summaries().size());
    WriteQuota(ini, "eth0", "", {1000, 1});  // makes the folders, then the file
    // Check is not called again: the monitor has to act on the file change by itself. 950 of 1000
    // bytes is 95 %, so level 90.
    QVERIFY(vorn::test::WaitUntil([&] { return spy.count() >= 1; }, 20000));
    QCOMPARE(spy.at(0).at(1).toInt(), 90);
    // Lowering the allowance is enough to cross a threshold: 950 of 900 bytes is over 105 %, so
    // level 100.
    WriteQuota(ini, "eth0", "", {900, 1});
    QVERIFY(vorn::test::WaitUntil([&] { return spy.count() >= 2; }, 20000));
    QCOMPARE(spy.at(1).at(1).toInt(), 100);
    QCOMPARE(server_->Summaries().size(), before + 2);
  }

 private:
  void StartServer() {
    // Later callers keep the running bus, with address_ and server_ still pointing into it.
    if (bus_) return;
    bus_ = std::make_unique<PrivateNotificationBus>();
    const QString error = bus_->Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    address_ = bus_->Address();
    server_ = &bus_->Server();
  }
};

// A core application without a display, yet with the event loop that D-Bus and the file watch
// need.
QTEST_GUILESS_MAIN(TestQuotaNotices)
#include "test_quota_notices.moc"
