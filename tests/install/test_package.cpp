// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package on this machine: built with cpack, installed with
// dpkg, /usr/bin/vorn run by an unprivileged user with a HOME of its own in
// a private X session, then removed again. The user's choices must land in
// ~/.config/vorn/vorn.ini (the folder beside /usr/bin/vorn is not theirs),
// come back at the next start, and be all that stays after removal. The
// package is removed at the end whatever happened; the test skips without
// root or dpkg, and when a vorn package it did not install is present.
// Test runs of other build trees on this machine install the same package:
// one at a time, under a lock file in /run/lock held from before the
// install until after the removal; waited for (kLockWaitMs), else skipped.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>
#include <cstring>

#include "support/vorn_session.h"
#include "support/xsession.h"

using namespace vorn::test;

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kLockFile = "/run/lock/vorn-package-test.lock";
// Another tree's whole package test, on a loaded two-core machine, and a
// third one's queued before ours. CTest's TIMEOUT covers this and the test.
constexpr int kLockWaitMs = 20 * 60 * 1000;
// dpkg itself refuses at once while anything else holds its database.
constexpr int kDpkgLockWaitMs = 10 * 60 * 1000;

struct Run {
  int code = -1;
  QString out;
};

Run Tool(const QString& program, const QStringList& args, int timeoutMs = 120000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  Run r;
  if (!p.waitForStarted(10000)) {
    r.out = program + " did not start";
    return r;
  }
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    r.out = program + " timed out";
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAll());
  return r;
}

// dpkg -i or -r, tried again while another dpkg or apt holds the database.
Run Dpkg(const QStringList& args) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    Run r = Tool("dpkg", args, 300000);
    if (r.code == 0 || !r.out.contains("locked by another process") ||
        waited.elapsed() > kDpkgLockWaitMs)
      return r;
    QThread::sleep(1);
  }
}

bool Installed() {
  return Tool("dpkg-query", {"-W", "-f", "${Status}", "vorn"}).out.contains("ok installed");
}

// The machine-wide lock of the package tests, taken; -1 when kLockWaitMs
// passed (or the file cannot be opened: then *why says so).
int TakeMachineLock(QString* why) {
  const int fd = open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = QString("cannot open %1: %2").arg(kLockFile, strerror(errno));
    return -1;
  }
  QElapsedTimer waited;
  waited.start();
  bool told = false;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *why = QString("cannot lock %1: %2").arg(kLockFile, strerror(errno));
      close(fd);
      return -1;
    }
    if (waited.elapsed() > kLockWaitMs) {
      *why = QString("another package test held %1 for %2 minutes")
                 .arg(kLockFile)
                 .arg(kLockWaitMs / 60000);
      close(fd);
      return -1;
    }
    if (!told) fprintf(stderr, "waiting for %s: another tree's package test runs\n", kLockFile);
    told = true;
    QThread::msleep(500);
  }
  return fd;
}

}  // namespace

class TestPackage : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void packageContents();
  void installedFilesValidate();
  void settingsOfAnUnprivilegedUser();
  void removalLeavesOnlyTheUsersSettings();
  void cleanupTestCase();

 public:
  // lock: the machine-wide lock, held; closed when the package is removed.
  explicit TestPackage(int lock) : lock_(lock) {}
  ~TestPackage() override { RemoveIfOurs(); }

 private:
  void RemoveIfOurs();
  // Starts /usr/bin/vorn as the unprivileged user and waits for its strip.
  quint64 StartInstalled();
  bool Choose(quint64 strip, const QString& caption);

  QTemporaryDir work_;
  QString deb_;
  QStringList files_;  // what dpkg installed
  bool installedByUs_ = false;
  int lock_;
  XSession x_;
  QString home_;
  QProcess* vorn_ = nullptr;
};

void TestPackage::initTestCase() {
  QVERIFY(lock_ >= 0);
  QVERIFY(work_.isValid());
  const Run cpack = Tool(
      VORN_CPACK_COMMAND,
      {"-G", "DEB", "-B", work_.path(), "--config", VORN_BUILD_DIR "/CPackConfig.cmake"}, 600000);
  QVERIFY2(cpack.code == 0, qPrintable(cpack.out));
  const QStringList debs = QDir(work_.path()).entryList({"vorn_*.deb"}, QDir::Files);
  QCOMPARE(debs.size(), 1);
  deb_ = work_.filePath(debs[0]);
  const Run arch = Tool("dpkg", {"--print-architecture"});
  QCOMPARE(debs[0], QString("vorn_%1_%2.deb").arg(VORN_VERSION, arch.out.trimmed()));

  installedByUs_ = true;  // from here on, cleanupTestCase removes it
  const Run install = Dpkg({"-i", deb_});
  QVERIFY2(install.code == 0, qPrintable(install.out));
  files_ = Tool("dpkg", {"-L", "vorn"}).out.split('\n', Qt::SkipEmptyParts);
}

void TestPackage::packageContents() {
  for (const char* f :
       {"/usr/bin/vorn", "/usr/share/applications/vorn.desktop",
        "/usr/share/metainfo/org.vorn.vorn.metainfo.xml", "/usr/share/man/man1/vorn.1.gz",
        "/usr/share/icons/hicolor/48x48/apps/vorn.png", "/usr/share/doc/vorn/copyright",
        "/usr/bin/vorn-recorder", "/usr/bin/vorn-usage",
        "/usr/lib/systemd/user/vorn-recorder.service"})
    QVERIFY2(files_.contains(f), f);
  const QString depends = Tool("dpkg-deb", {"-f", deb_, "Depends"}).out;
  // From the binary, and the run-time packages it names itself.
  for (const char* d :
       {"libqt6widgets6", "libmnl0", "libsqlite3-0", "fonts-liberation", "qt6-wayland", "dbus"})
    QVERIFY2(depends.contains(d), qPrintable(depends));
  if (!QStandardPaths::findExecutable("man").isEmpty()) {
    const Run man = Tool("man", {"-P", "cat", "vorn"});
    QVERIFY2(man.code == 0 && man.out.contains("~/.config/vorn/vorn.ini"), qPrintable(man.out));
  }
}

void TestPackage::installedFilesValidate() {
  const Run desktop = Tool("desktop-file-validate", {"/usr/share/applications/vorn.desktop"});
  QVERIFY2(desktop.code == 0 && desktop.out.trimmed().isEmpty(), qPrintable(desktop.out));
  const Run meta = Tool("appstreamcli",
                        {"validate", "--no-net", "/usr/share/metainfo/org.vorn.vorn.metainfo.xml"});
  QVERIFY2(meta.code == 0, qPrintable(meta.out));
}

quint64 TestPackage::StartInstalled() {
  // setpriv execs the program itself, so the process found is the program.
  vorn_ = x_.Launch("setpriv",
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "env", "HOME=" + home_,
                     "XDG_RUNTIME_DIR=" + home_ + "/run", "/usr/bin/vorn"},
                    home_);
  if (!vorn_) return 0;
  quint64 id = 0;
  WaitUntil([&] { return (id = ShownMainWindow(x_, vorn_->processId())) != 0; }, kTimeoutMs, 100);
  return id;
}

// A right click on the strip's picture, then Down presses and Return.
bool TestPackage::Choose(quint64 strip, const QString& caption) {
  // Two right clicks within the double-click interval open one menu only.
  QTest::qWait(kClickGapMs);
  const auto info = x_.Info(strip);
  return info &&
         ChooseFromMenu(x_, vorn_->processId(), caption, info->rect.topLeft() + kImage1.center());
}

void TestPackage::settingsOfAnUnprivilegedUser() {
  QString error;
  QVERIFY2(x_.Start(&error), qPrintable(error));
  home_ = work_.filePath("home");
  QVERIFY(QDir().mkpath(home_ + "/run"));
  for (const QString& p : {home_, home_ + "/run"}) {
    QVERIFY(chown(QFile::encodeName(p).constData(), kNobody, kNobody) == 0);
    QVERIFY(chmod(QFile::encodeName(p).constData(), 0700) == 0);
  }
  QVERIFY(chmod(QFile::encodeName(work_.path()).constData(), 0755) == 0);
  const QString ini = home_ + "/.config/vorn/vorn.ini";

  quint64 strip = StartInstalled();
  QVERIFY2(strip,
           qPrintable(vorn_ ? QString::fromLocal8Bit(vorn_->readAll()) : QString("no program")));
  QVERIFY(x_.NetWmState(strip).contains("_NET_WM_STATE_ABOVE"));  // no settings yet: on top
  // Stay on Top turns it off and is written at once; an error box would be
  // a second window.
  QVERIFY(Choose(strip, "Stay on Top"));
  QVERIFY2(WaitUntil([&] { return ReadIni(ini)["General"].value("StayOnTop") == "0"; }, kTimeoutMs),
           qPrintable(QString::fromLocal8Bit(vorn_->readAll())));
  QVERIFY(
      WaitUntil([&] { return !x_.NetWmState(strip).contains("_NET_WM_STATE_ABOVE"); }, kTimeoutMs));
  const QRect placed = *x_.OuterRect(strip);
  // Exit: the program ends, which it would not behind an error box.
  QVERIFY(Choose(strip, "Exit"));
  QVERIFY2(XSession::WaitForExit(vorn_, kTimeoutMs), "the program did not end after Exit");
  QCOMPARE(vorn_->exitCode(), 0);

  const Ini keys = ReadIni(ini);
  const QStringList general = keys.value("General").keys(),
                    placement = keys.value("Placement").keys();
  QCOMPARE(QSet<QString>(general.begin(), general.end()), QSet<QString>({"StayOnTop", "NIC"}));
  QCOMPARE(QSet<QString>(placement.begin(), placement.end()),
           QSet<QString>({"Left", "Top", "Right", "Bottom", "Form State", "Application State"}));
  QCOMPARE(keys["General"]["StayOnTop"], QString("0"));
  QCOMPARE(keys["Placement"]["Left"], QString::number(placed.left()));
  QCOMPARE(keys["Placement"]["Top"], QString::number(placed.top()));
  struct stat st;
  QVERIFY(stat(QFile::encodeName(ini).constData(), &st) == 0);
  QCOMPARE(st.st_uid, kNobody);
  QVERIFY(stat(QFile::encodeName(home_ + "/.config/vorn").constData(), &st) == 0);
  QCOMPARE(static_cast<int>(st.st_mode & 07777), 0700);
  QVERIFY(!QFileInfo::exists("/usr/bin/vorn.ini"));

  // The next start restores them: not on top, at the same place.
  strip = StartInstalled();
  QVERIFY(strip);
  QVERIFY(WaitUntil([&] { return x_.OuterRect(strip) == placed; }, kTimeoutMs));
  QVERIFY(!x_.NetWmState(strip).contains("_NET_WM_STATE_ABOVE"));
  QVERIFY(Choose(strip, "Exit"));
  QVERIFY(XSession::WaitForExit(vorn_, kTimeoutMs));
  QCOMPARE(ReadIni(ini)["General"].value("StayOnTop"), QString("0"));
  x_.Stop();
}

void TestPackage::removalLeavesOnlyTheUsersSettings() {
  const Run remove = Dpkg({"-r", "vorn"});
  QVERIFY2(remove.code == 0, qPrintable(remove.out));
  installedByUs_ = false;
  QVERIFY(!Installed());
  for (const QString& f : files_) {
    const QFileInfo i(f);
    if (!i.isDir()) QVERIFY2(!i.exists(), qPrintable(f + " is still there"));
  }
  for (const char* d : {"/usr/share/doc/vorn", "/usr/bin/vorn.ini"})
    QVERIFY2(!QFileInfo::exists(d), d);
  if (!home_.isEmpty()) QVERIFY(QFileInfo::exists(home_ + "/.config/vorn/vorn.ini"));
}

void TestPackage::RemoveIfOurs() {
  x_.Stop();
  if (installedByUs_ && Installed()) {
    const Run r = Dpkg({"-r", "vorn"});
    if (r.code != 0) qWarning("removing the package failed: %s", qPrintable(r.out));
  }
  installedByUs_ = false;
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

void TestPackage::cleanupTestCase() {
  RemoveIfOurs();
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString missing;
  if (geteuid() != 0) missing = "root, to install the package with dpkg";
  for (const char* tool :
       {"dpkg", "dpkg-shlibdeps", "setpriv", "desktop-file-validate", "appstreamcli"})
    if (missing.isEmpty() && QStandardPaths::findExecutable(tool).isEmpty())
      missing = QString("%1 (Debian packages dpkg-dev, util-linux, desktop-file-utils, appstream)")
                    .arg(tool);
  if (missing.isEmpty() && !XSession::MissingTools().isEmpty())
    missing = XSession::MissingTools().join(", ") +
              " (Debian packages xvfb icewm xdotool x11-utils imagemagick)";
  if (!missing.isEmpty()) {
    fprintf(stderr, "SKIP: needs %s\n", qPrintable(missing));
    return 77;
  }
  // One package test per machine at a time, whichever tree runs it.
  const int lock = TakeMachineLock(&missing);
  if (lock < 0) {
    fprintf(stderr, "SKIP: %s\n", qPrintable(missing));
    return 77;
  }
  if (Installed()) {
    close(lock);
    fprintf(stderr, "SKIP: a vorn package is already installed here; not touching it\n");
    return 77;
  }
  TestPackage tc(lock);
  return QTest::qExec(&tc, argc, argv);
}
#include "test_package.moc"
