// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Start the recorder" against a real, private systemd user
// manager on its own session bus (root, offscreen): with the user unit
// installed but stopped, the button starts the unit (StartUnit through the
// manager's D-Bus API) and the line goes once its recorder holds the lock;
// with no such unit the button starts the program itself, detached.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "support/user_manager.h"
#include "usage/store/usage_store.h"
#include "usage/window/fake_usage_source.h"
#include "usage/window/recorder_status.h"
#include "usage/window/usage_window.h"

using vorn::test::UserManager;
using vorn::test::WaitFor;
using namespace vorn::usage;

namespace {

constexpr int kTimeoutMs = 60000;
const QString kUnit = QStringLiteral("vorn-recorder.service");
// Held by test_package while the package (with its unit in the system's
// user-unit folder) is installed on this machine.
constexpr const char* kPackageLock = "/run/lock/vorn-package-test.lock";

UserManager* manager = nullptr;

}  // namespace

class TestUsageWindowSystemd : public QObject {
  Q_OBJECT

  UserManager& m_ = *manager;
  QString unitPath_;
  std::string folder_;
  std::unique_ptr<UsageWindow> window_;
  QPushButton* button_ = nullptr;
  QLabel* text_ = nullptr;

  long LockHolder() const { return RunningRecorder(folder_ + "/usage.sqlite3").value_or(0); }
  QString Prop(const QString& p) const { return m_.Property(kUnit, p); }

  void Open() {
    UsageWindowOptions o;
    o.stateFolder = folder_;
    o.quotaIniPath = (m_.ConfigHome() + QStringLiteral("/vorn/usage.ini")).toStdString();
    o.liveSampling = false;
    window_ = std::make_unique<UsageWindow>(std::make_unique<vorn::test::FakeUsageSource>(), o);
    window_->resize(900, 600);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    button_ = nullptr;
    for (QPushButton* b : window_->findChildren<QPushButton*>())
      if (b->text() == QLatin1String("&Start the recorder")) button_ = b;
    QVERIFY(button_);
    text_ = nullptr;
    for (QLabel* l : window_->findChildren<QLabel*>())
      if (l->text().contains(QLatin1String("not running"))) text_ = l;
    QVERIFY2(text_ && text_->isVisible(), "no \"not running\" line");
    QVERIFY(button_->isVisible());
  }

 private slots:
  void initTestCase() {
    folder_ = (m_.StateHome() + QStringLiteral("/vorn")).toStdString();
    QString said;
    const QString prefix = m_.Home() + QStringLiteral("/.local");
    for (const QString& p :
         m_.Install(QStringLiteral(VORN_CMAKE_COMMAND), QStringLiteral(VORN_BUILD_DIR),
                    QStringLiteral("user-unit"), prefix, &said))
      if (p.endsWith(QStringLiteral("/") + kUnit)) unitPath_ = p;
    QVERIFY2(!unitPath_.isEmpty(), qPrintable(said));
    QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
    QVERIFY(QFile::link(QStringLiteral(VORN_RECORDER_BIN),
                        prefix + QStringLiteral("/bin/vorn-recorder")));
    QCOMPARE(m_.Systemctl({QStringLiteral("daemon-reload")}).code, 0);
    // The session's bus as a login has it: started, the manager on it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
    QVERIFY2(WaitFor(
                 [&] {
                   return bus.interface()->isServiceRegistered(
                       QStringLiteral("org.freedesktop.systemd1"));
                 },
                 kTimeoutMs),
             "the user manager did not come onto its bus");
  }

  void cleanup() {
    window_.reset();
    m_.Systemctl({QStringLiteral("stop"), kUnit});
    // A recorder started outside the unit (the program, detached): its pid
    // is in the lock.
    if (const long pid = LockHolder(); pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
    QVERIFY(WaitFor([&] { return LockHolder() == 0; }, kTimeoutMs));
  }

  void startsTheUnit() {
    QCOMPARE(Prop(QStringLiteral("LoadState")), QStringLiteral("loaded"));
    QCOMPARE(Prop(QStringLiteral("ActiveState")), QStringLiteral("inactive"));
    Open();
    QTest::mouseClick(button_, Qt::LeftButton);
    QVERIFY2(WaitFor([&] { return Prop(QStringLiteral("ActiveState")) == QLatin1String("active"); },
                     kTimeoutMs),
             qPrintable(text_->text()));
    QVERIFY2(WaitFor([&] { return !button_->isVisible() && !text_->isVisible(); }, kTimeoutMs),
             qPrintable(text_->text()));
    // The recorder that holds the lock is the unit's.
    QCOMPARE(LockHolder(), Prop(QStringLiteral("MainPID")).toLong());
  }

  // A unit that is there but cannot run its program, or is masked: the
  // line says so, and nothing is started around it.
  void unitThatFailsIsReported_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("says");
    QTest::newRow("program missing") << "drop-in"
                                     << "exit-code";
    QTest::newRow("masked") << "mask"
                            << "masked";
  }
  void unitThatFailsIsReported() {
    QFETCH(QString, how);
    QFETCH(QString, says);
    const QString dropIn = m_.ConfigHome() + QStringLiteral("/systemd/user/") + kUnit +
                           QStringLiteral(".d/missing.conf");
    if (how == QLatin1String("drop-in")) {
      QVERIFY(QDir().mkpath(QFileInfo(dropIn).absolutePath()));
      QFile f(dropIn);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("[Service]\nExecStart=\nExecStart=/nonexistent/vorn-recorder\n");
    } else {
      QCOMPARE(m_.Systemctl({QStringLiteral("mask"), kUnit}).code, 0);
    }
    QCOMPARE(m_.Systemctl({QStringLiteral("daemon-reload")}).code, 0);
    Open();
    QTest::mouseClick(button_, Qt::LeftButton);
    WaitFor([&] { return button_->isEnabled(); }, kTimeoutMs);
    const QString text = text_->text();
    QFile::remove(dropIn);
    m_.Systemctl({QStringLiteral("unmask"), kUnit});
    m_.Systemctl({QStringLiteral("reset-failed"), kUnit});
    QCOMPARE(m_.Systemctl({QStringLiteral("daemon-reload")}).code, 0);
    QVERIFY2(text.startsWith(QLatin1String("systemd could not start vorn-recorder.service")) &&
                 text.contains(says),
             qPrintable(text));
    QVERIFY(button_->isVisible() && button_->isEnabled());
    QCOMPARE(LockHolder(), 0L);
  }

  // No unit of that name (the program installed without it, or removed):
  // StartUnit fails, and the program itself starts, outside the manager.
  void withoutTheUnitStartsTheProgram() {
    // A package installed meanwhile would bring the unit back from the
    // system's folder: keep it out while this runs.
    const int lock = open(kPackageLock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0 && flock(lock, LOCK_SH | LOCK_NB) != 0) {
      close(lock);
      QSKIP("the package test has the package installed on this machine");
    }
    const auto unlock = qScopeGuard([lock] {
      if (lock >= 0) close(lock);
    });
    QVERIFY(QFile::remove(unitPath_));
    QCOMPARE(m_.Systemctl({QStringLiteral("daemon-reload")}).code, 0);
    if (Prop(QStringLiteral("LoadState")) == QLatin1String("loaded"))
      QSKIP(qPrintable("vorn-recorder.service is installed outside the test's home: " +
                       Prop(QStringLiteral("FragmentPath"))));
    QCOMPARE(Prop(QStringLiteral("LoadState")), QStringLiteral("not-found"));
    Open();
    QTest::mouseClick(button_, Qt::LeftButton);
    WaitFor([&] { return text_->text().startsWith(QLatin1String("Starting the recorder (")); },
            kTimeoutMs);
    QVERIFY2(text_->text().contains(QLatin1String("vorn-recorder")) &&
                 !text_->text().contains(QLatin1String("systemd")),
             qPrintable(text_->text()));
    QVERIFY2(WaitFor([&] { return LockHolder() > 0; }, kTimeoutMs), qPrintable(text_->text()));
    QVERIFY(WaitFor([&] { return !button_->isVisible(); }, kTimeoutMs));
    QCOMPARE(Prop(QStringLiteral("ActiveState")), QStringLiteral("inactive"));
  }
};

int main(int argc, char** argv) {
  UserManager m;
  QString why;
  if (!m.CannotRun().isEmpty()) {
    std::fprintf(stderr, "test_usage_window_systemd: %s; skipped\n", qPrintable(m.CannotRun()));
    return 77;
  }
  if (!m.Start(&why)) {
    std::fprintf(stderr, "test_usage_window_systemd: no user manager: %s\n", qPrintable(why));
    return 1;
  }
  if (m.BusAddress().isEmpty()) {
    std::fprintf(stderr,
                 "test_usage_window_systemd: the user manager has no bus "
                 "(no dbus.socket user unit); skipped\n");
    return 77;
  }
  manager = &m;
  // The window's session: the manager's bus and state folder, and the
  // build's recorder on PATH for the start without the unit.
  const QProcessEnvironment env = m.Environment();
  for (const char* k : {"DBUS_SESSION_BUS_ADDRESS", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
    qputenv(k, env.value(QLatin1String(k)).toLocal8Bit());
  qputenv("PATH", QFileInfo(QStringLiteral(VORN_RECORDER_BIN)).absolutePath().toLocal8Bit() + ':' +
                      qgetenv("PATH"));
  QApplication app(argc, argv);
  TestUsageWindowSystemd t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_usage_window_systemd.moc"
