// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's user unit under a real, private systemd user manager (root):
// installed as `cmake --install build --prefix ~/.local` puts it, it passes
// systemd-analyze verify; `systemctl --user enable --now vorn-recorder` runs
// the recorder, a second start keeps that one, a SIGKILL brings a new one up
// (Restart=), and `systemctl --user stop` ends it cleanly with what it had
// written; a start of a program that is not there fails. The cases follow
// one unit's life, in order.
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "support/user_manager.h"
#include "usage/store/usage_store.h"

using vorn::test::UserManager;
using vorn::test::WaitFor;
using vorn::usage::UsageStore;

namespace {

constexpr int kTimeoutMs = 60000;
const QString kUnit = QStringLiteral("vorn-recorder.service");

UserManager* manager = nullptr;

QString BootId() {
  QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

}  // namespace

class TestRecorderService : public QObject {
  Q_OBJECT

  UserManager& m_ = *manager;
  QString prefix_;
  QString unitPath_;
  std::string db_;

  QString Prop(const QString& p) const { return m_.Property(kUnit, p); }
  long MainPid() const { return Prop(QStringLiteral("MainPID")).toLong(); }
  // The pid in the recorder's lock, 0 while none holds it.
  long LockHolder() const { return vorn::usage::RunningRecorder(db_).value_or(0); }
  // The unit active with a recorder that holds the lock.
  bool Up() const {
    const long pid = MainPid();
    return Prop(QStringLiteral("ActiveState")) == QLatin1String("active") && pid > 0 &&
           LockHolder() == pid;
  }
  // The processes in the unit's cgroup of the named systemd hierarchy (or
  // the cgroup2 tree).
  int UnitProcesses() const {
    const QString group = Prop(QStringLiteral("ControlGroup"));
    for (const char* root :
         {"/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
      QFile procs(QLatin1String(root) + group + QStringLiteral("/cgroup.procs"));
      if (!group.isEmpty() && procs.open(QIODevice::ReadOnly))
        return static_cast<int>(procs.readAll().split('\n').count() - 1);
    }
    return -1;
  }
  QString Said(const UserManager::Result& r) const {
    return QStringLiteral("exit %1: %2\n%3")
        .arg(r.code)
        .arg(r.out, m_.Systemctl({QStringLiteral("status"), kUnit}).out);
  }

 private slots:
  // The unit as the install writes it, into the manager's ~/.local, with
  // the build's recorder where the install would put the program.
  void initTestCase() {
    prefix_ = m_.Home() + QStringLiteral("/.local");
    db_ = (m_.StateHome() + QStringLiteral("/vorn/usage.sqlite3")).toStdString();
    QString said;
    const QStringList paths =
        m_.Install(QStringLiteral(VORN_CMAKE_COMMAND), QStringLiteral(VORN_BUILD_DIR),
                   QStringLiteral("user-unit"), prefix_, &said);
    for (const QString& p : paths)
      if (p.endsWith(QStringLiteral("/") + kUnit)) unitPath_ = p;
    QVERIFY2(!unitPath_.isEmpty(), qPrintable(said));
    QVERIFY(QDir().mkpath(prefix_ + QStringLiteral("/bin")));
    QVERIFY(QFile::link(QStringLiteral(VORN_RECORDER_BIN),
                        prefix_ + QStringLiteral("/bin/vorn-recorder")));
    const auto reload = m_.Systemctl({QStringLiteral("daemon-reload")});
    QVERIFY2(reload.code == 0, qPrintable(reload.out));
  }

  void unitAsInstalled() {
    QFile unit(unitPath_);
    QVERIFY(unit.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unit.readAll());
    QVERIFY2(text.contains(QStringLiteral("\nExecStart=") + prefix_ +
                           QStringLiteral("/bin/vorn-recorder\n")),
             qPrintable(text));
    // The manager finds it where the install put it.
    QVERIFY2(Prop(QStringLiteral("LoadState")) == QLatin1String("loaded"),
             qPrintable(QStringLiteral("systemd --user does not find ") + unitPath_));
    QCOMPARE(Prop(QStringLiteral("FragmentPath")), unitPath_);
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) QSKIP("no systemd-analyze for the unit's own checks");
    QProcess verify;
    verify.setProcessEnvironment(m_.Environment());
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {QStringLiteral("--user"), QStringLiteral("verify"), unitPath_});
    QVERIFY(verify.waitForFinished(kTimeoutMs));
    const QString said = QString::fromUtf8(verify.readAll()).trimmed();
    QVERIFY2(verify.exitCode() == 0 && said.isEmpty(), qPrintable(said));
  }

  void enableNowRunsTheRecorder() {
    QCOMPARE(LockHolder(), 0L);
    const auto r = m_.Systemctl(
        {QStringLiteral("enable"), QStringLiteral("--now"), QStringLiteral("vorn-recorder")});
    QVERIFY2(r.code == 0, qPrintable(Said(r)));
    QCOMPARE(m_.Systemctl({QStringLiteral("is-enabled"), kUnit}).out.trimmed(),
             QStringLiteral("enabled"));
    QVERIFY2(WaitFor([&] { return Up(); }, kTimeoutMs), qPrintable(Said(r)));
    QCOMPARE(m_.Systemctl({QStringLiteral("is-active"), kUnit}).out.trimmed(),
             QStringLiteral("active"));
    QCOMPARE(UnitProcesses(), 1);
  }

  // Started again, by systemd or by hand: still the one recorder.
  void secondStartKeepsOne() {
    const long pid = MainPid();
    QVERIFY(pid > 0);
    const auto r = m_.Systemctl({QStringLiteral("start"), QStringLiteral("vorn-recorder")});
    QVERIFY2(r.code == 0, qPrintable(Said(r)));
    QProcess byHand;
    byHand.setProcessEnvironment(m_.Environment());
    byHand.start(QStringLiteral(VORN_RECORDER_BIN), {});
    QVERIFY(byHand.waitForFinished(kTimeoutMs));
    QCOMPARE(byHand.exitCode(), 0);
    QVERIFY2(byHand.readAllStandardOutput().contains("already running (pid " +
                                                     QByteArray::number(qlonglong(pid))),
             "the second recorder did not name the first");
    QCOMPARE(MainPid(), pid);
    QCOMPARE(LockHolder(), pid);
    QCOMPARE(Prop(QStringLiteral("NRestarts")), QStringLiteral("0"));
    QCOMPARE(UnitProcesses(), 1);
  }

  void killedIsRestarted() {
    const long pid = MainPid();
    QVERIFY(pid > 0);
    QCOMPARE(kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // RestartSec= later, a new recorder with the lock.
    QVERIFY2(WaitFor([&] { return MainPid() != pid && Up(); }, kTimeoutMs),
             qPrintable(m_.Systemctl({QStringLiteral("status"), kUnit}).out));
    QCOMPARE(Prop(QStringLiteral("NRestarts")), QStringLiteral("1"));
    QCOMPARE(UnitProcesses(), 1);
  }

  // A stop is SIGTERM: the recorder writes what it has (the counters and
  // the boot, stored with every write) and exits 0, so the unit is
  // inactive, not failed, and is not restarted.
  void stopEndsCleanly() {
    const auto r = m_.Systemctl({QStringLiteral("stop"), QStringLiteral("vorn-recorder")});
    QVERIFY2(r.code == 0, qPrintable(Said(r)));
    QCOMPARE(Prop(QStringLiteral("ActiveState")), QStringLiteral("inactive"));
    QCOMPARE(Prop(QStringLiteral("Result")), QStringLiteral("success"));
    QCOMPARE(Prop(QStringLiteral("ExecMainStatus")), QStringLiteral("0"));
    QCOMPARE(m_.Systemctl({QStringLiteral("is-failed"), kUnit}).out.trimmed(),
             QStringLiteral("inactive"));
    QCOMPARE(LockHolder(), 0L);
    std::unique_ptr<UsageStore> store;
    try {
      store = UsageStore::Open(db_, UsageStore::Mode::Read);
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
    QCOMPARE(QString::fromStdString(store->BootId().value_or("")), BootId());
    bool lo = false;
    for (const auto& c : store->Counters())
      for (const auto& i : store->Interfaces()) lo |= i.id == c.interfaceId && i.name == "lo";
    QVERIFY2(lo, "no counters of lo stored at the stop");
  }

  // The program gone (an uninstall, a moved prefix): the start says it
  // failed instead of reporting a start (Type=exec).
  void missingProgramFailsTheStart() {
    const QString dropIn = m_.ConfigHome() + QStringLiteral("/systemd/user/") + kUnit +
                           QStringLiteral(".d/missing.conf");
    QVERIFY(QDir().mkpath(QFileInfo(dropIn).absolutePath()));
    {
      QFile f(dropIn);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("[Service]\nExecStart=\nExecStart=/nonexistent/vorn-recorder\n");
    }
    QCOMPARE(m_.Systemctl({QStringLiteral("daemon-reload")}).code, 0);
    const auto r = m_.Systemctl({QStringLiteral("start"), QStringLiteral("vorn-recorder")});
    QFile::remove(dropIn);
    m_.Systemctl({QStringLiteral("stop"), kUnit});
    m_.Systemctl({QStringLiteral("reset-failed"), kUnit});
    QCOMPARE(m_.Systemctl({QStringLiteral("daemon-reload")}).code, 0);
    QVERIFY2(r.code != 0, qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("vorn-recorder.service failed")), qPrintable(r.out));
  }

  void cleanupTestCase() {
    m_.Systemctl(
        {QStringLiteral("disable"), QStringLiteral("--now"), QStringLiteral("vorn-recorder")});
  }
};

int main(int argc, char** argv) {
  UserManager m;
  QString why;
  if (!m.CannotRun().isEmpty() || !m.Start(&why)) {
    if (!m.CannotRun().isEmpty()) {
      std::fprintf(stderr, "test_recorder_service: %s; skipped\n", qPrintable(m.CannotRun()));
      return 77;
    }
    std::fprintf(stderr, "test_recorder_service: no user manager: %s\n", qPrintable(why));
    return 1;
  }
  manager = &m;
  QCoreApplication app(argc, argv);
  TestRecorderService t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_recorder_service.moc"
