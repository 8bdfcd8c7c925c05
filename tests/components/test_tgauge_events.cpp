// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technologies hear of a gauge: a value-change event with
// the new percentage whenever the shown percentage changes, and none while
// it stays, however progress and maximum move. Qt hands such events on
// only while it is connected to an accessibility bus (never on the
// offscreen platform), so the test runs itself again on an Xvfb display
// with a session bus and an accessibility bus of its own; exits 77 without
// Xvfb, the D-Bus tools or the AT-SPI bus launcher.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtTest>
#include <cstdio>
#include <string>
#include <vector>

#include "components/tgauge.h"
#include "components/tgauge_accessible.h"

using vorn::TGauge;

namespace {

const char* const kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

QList<int> g_heard;
const QObject* g_watched = nullptr;

void Record(QAccessibleEvent* e) {
  if (e->object() == g_watched && e->type() == QAccessible::ValueChanged)
    g_heard << static_cast<QAccessibleValueChangeEvent*>(e)->value().toInt();
}

}  // namespace

class TestTGaugeEvents : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    vorn::InstallGaugeAccessibility();
    // Once Qt has found the accessibility bus.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 30000);
    QAccessible::installUpdateHandler(Record);
  }
  void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

  void heardOnlyForANewPercentage_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("newMax");
    QTest::addColumn<int>("newProgress");
    QTest::addColumn<QList<int>>("heard");
    QTest::newRow("progress within the same percent") << 1000 << 100 << 1000 << 109 << QList<int>{};
    QTest::newRow("progress to the next percent") << 1000 << 100 << 1000 << 110 << QList<int>{11};
    QTest::newRow("progress down a percent") << 1000 << 100 << 1000 << 99 << QList<int>{9};
    QTest::newRow("maximum up, same percent") << 1000 << 105 << 1005 << 105 << QList<int>{};
    QTest::newRow("maximum up, a percent less") << 1000 << 100 << 1005 << 100 << QList<int>{9};
    QTest::newRow("maximum below the progress") << 200 << 150 << 100 << 100 << QList<int>{100};
    QTest::newRow("maximum and progress, each a change")
        << 1000 << 100 << 500 << 250 << QList<int>{20, 50};
    QTest::newRow("maximum to 0") << 1000 << 500 << 0 << 0 << QList<int>{0};
    QTest::newRow("empty gauge, new maximum") << 0 << 0 << 5000 << 0 << QList<int>{};
    QTest::newRow("progress above the maximum, already full")
        << 300 << 300 << 300 << 900 << QList<int>{};
    QTest::newRow("nothing changes") << 300 << 7 << 300 << 7 << QList<int>{};
  }
  void heardOnlyForANewPercentage() {
    QFETCH(int, max);
    QFETCH(int, progress);
    QFETCH(int, newMax);
    QFETCH(int, newProgress);
    QFETCH(QList<int>, heard);
    TGauge g;
    g.SetMaxValue(max);
    g.SetProgress(progress);
    g_heard.clear();
    g_watched = &g;
    g.SetMaxValue(newMax);
    g.SetProgress(newProgress);
    g_watched = nullptr;
    QCOMPARE(g_heard, heard);
  }
};

// Starts a program with its arguments; its pid, 0 when it could not start.
// With outFd, the program's file descriptor 3 is a pipe to *outFd.
static pid_t Spawn(const std::vector<std::string>& args, int* outFd = nullptr) {
  int fds[2] = {-1, -1};
  if (outFd && pipe(fds) != 0) return 0;
  const pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    if (outFd) {
      close(fds[0]);
      if (fds[1] != 3) {
        dup2(fds[1], 3);
        close(fds[1]);
      }
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (outFd) {
    close(fds[1]);
    *outFd = fds[0];
  }
  return pid;
}

// The first line the program writes to *fd, waiting up to 30 s.
static std::string FirstLine(int fd) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  char c;
  while (poll(&p, 1, 30000) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  close(fd);
  return line;
}

static void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet("VORN_GAUGE_EVENTS_INNER")) {
    QApplication app(argc, argv);
    TestTGaugeEvents tc;
    return QTest::qExec(&tc, argc, argv);
  }
  for (const char* tool : {"Xvfb", "dbus-daemon", "dbus-send"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
      fprintf(stderr, "SKIP: needs %s (Debian packages xvfb, dbus-daemon, dbus-bin)\n", tool);
      return 77;
    }
  if (access(kBusLauncher, X_OK) != 0) {
    fprintf(stderr, "SKIP: needs %s (Debian package at-spi2-core)\n", kBusLauncher);
    return 77;
  }
  char runtimeDir[] = "/tmp/vorn-gauge-events-XXXXXX";
  if (!mkdtemp(runtimeDir)) return 1;
  const std::string runtime = runtimeDir;
  setenv("XDG_RUNTIME_DIR", runtimeDir, 1);  // where the accessibility bus puts its socket
  unsetenv("AT_SPI_BUS_ADDRESS");
  int rc = 1;
  pid_t xvfb = 0, bus = 0, launcher = 0;
  [&] {
    int fd;
    xvfb =
        Spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, &fd);
    const std::string display = xvfb ? FirstLine(fd) : std::string();
    if (display.empty()) return (void)fprintf(stderr, "Xvfb did not start\n");
    setenv("DISPLAY", (":" + display).c_str(), 1);
    const std::string address = "unix:path=" + runtime + "/bus";
    bus = Spawn(
        {"dbus-daemon", "--session", "--nofork", "--address=" + address, "--print-address=3"}, &fd);
    if (!bus || FirstLine(fd).empty()) return (void)fprintf(stderr, "no session bus\n");
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    launcher = Spawn({kBusLauncher, "--launch-immediately"});
    // Qt asks for the accessibility bus once, when it starts.
    const std::string owned =
        "dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
        "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus "
        "2>/dev/null | grep -q true";
    QElapsedTimer waited;
    waited.start();
    while (system(owned.c_str()) != 0)
      if (waited.elapsed() > 30000)
        return (void)fprintf(stderr, "no accessibility bus\n");
      else
        usleep(100000);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    setenv("VORN_GAUGE_EVENTS_INNER", "1", 1);
    std::vector<std::string> self(argv, argv + argc);
    const pid_t inner = Spawn(self);
    int status = 0;
    if (inner > 0 && waitpid(inner, &status, 0) == inner && WIFEXITED(status))
      rc = WEXITSTATUS(status);
  }();
  Stop(launcher);
  Stop(bus);
  Stop(xvfb);
  QDir(QString::fromStdString(runtime)).removeRecursively();
  return rc;
}

#include "test_tgauge_events.moc"
