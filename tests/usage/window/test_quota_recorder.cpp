// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-recorder itself sends the allowance notices: a database with two
// interfaces near their allowances, a notification server on a private bus,
// and usage.ini written while the recorder runs. Each threshold once, also
// across a restart of the recorder.
#include <QDBusConnection>
#include <QStandardPaths>
#include <QtTest>

#include "support/xsession.h"
#include "usage/quota/quota_config.h"
#include "usage/window/notification_server.h"
#include "usage/window/recorder_status.h"
#include "usage/window/usage_db_fixture.h"

using namespace vorn::usage;

class TestQuotaRecorder : public QObject {
  Q_OBJECT

  struct Recorder {
    QProcess p;
    ~Recorder() {
      if (p.state() != QProcess::NotRunning) {
        p.terminate();
        if (!p.waitForFinished(10000)) p.kill();
        p.waitForFinished(5000);
      }
    }
  };

  void Start(Recorder& r, const QProcessEnvironment& env, const std::string& db,
             const std::string& folder) {
    r.p.setProcessEnvironment(env);
    r.p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    r.p.start(VORN_RECORDER_BIN, {QString::fromStdString("--db=" + db)});
    QVERIFY(r.p.waitForStarted(10000));
    QVERIFY2(vorn::test::WaitUntil([&] { return RecorderRunning(folder); }, 30000),
             "the recorder did not take its lock");
  }

 private slots:
  void noticesFromTheRecorder() {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
      QSKIP("needs dbus-daemon (Debian package dbus-daemon)");
    PrivateNotificationBus bus;
    const QString error = bus.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    vorn::test::UsageDbFixture db;
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    const int64_t minute = now - now % 60;  // this billing month's, whatever the day
    // Names no real link has, so the recorder's own rows never add to them.
    db.AddInterface(1, "quota0", "02:00:00:00:00:01", "physical", minute);
    db.AddInterface(2, "quota1", "", "physical", minute);
    db.AddMinute(1, minute, 950, 0);
    db.AddMinute(2, minute, 850, 0);
    const std::string folder = db.dir.path().toStdString();
    const std::string ini = folder + "/config/vorn/usage.ini";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    env.insert("XDG_CONFIG_HOME", db.dir.path() + "/config");
    env.insert("XDG_STATE_HOME", db.dir.path() + "/state");
    vorn::test::AddLeakSuppressions(env);

    auto recorder = std::make_unique<Recorder>();
    Start(*recorder, env, db.path, folder);
    WriteQuota(ini, "quota0", "02:00:00:00:00:01", {1000, 1});
    QVERIFY2(vorn::test::WaitUntil([&] { return bus.Server().Summaries().size() >= 1; }, 30000),
             "no notification after usage.ini was written");
    WriteQuota(ini, "quota0", "02:00:00:00:00:01", {900, 1});
    QVERIFY(vorn::test::WaitUntil([&] { return bus.Server().Summaries().size() >= 2; }, 30000));
    QCOMPARE(bus.Server().Summaries(),
             QStringList({"VORN Usage|vorn|quota0 has used 90 % of its monthly allowance",
                          "VORN Usage|vorn|quota0 has used its monthly allowance"}));

    // Restarted, the recorder remembers what it showed: quota1's notice
    // comes, quota0's does not come again.
    recorder.reset();
    recorder = std::make_unique<Recorder>();
    Start(*recorder, env, db.path, folder);
    WriteQuota(ini, "quota1", "", {1000, 1});
    QVERIFY(vorn::test::WaitUntil([&] { return bus.Server().Summaries().size() >= 3; }, 30000));
    QCOMPARE(bus.Server().Summaries().mid(2),
             QStringList({"VORN Usage|vorn|quota1 has used 80 % of its monthly allowance"}));
  }
};

QTEST_GUILESS_MAIN(TestQuotaRecorder)
#include "test_quota_recorder.moc"
