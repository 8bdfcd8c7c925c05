// SPDX-License-Identifier: GPL-3.0-or-later
// A writer killed at random moments never leaves a broken settings file:
// after every kill the file is whole and holds the value from before or
// after the write in flight.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <random>

#include "settings/ini_file.h"
#include "settings_fixture.h"

using namespace vorn;
using namespace vorn::test;

namespace {

std::string Expected(int32_t nic) {
  return "; written by hand, kept by every write\n[General]\nStayOnTop=1\nNIC=" +
         std::to_string(nic) + "\n\n[Placement]\nLeft=300\n; end\n";
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // the reports' read end
};

Child StartWriter(const std::string& file, const char* mode = "loop") {
  int fds[2];
  Child c;
  if (pipe2(fds, O_CLOEXEC) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(fds[1], 3);  // dup2 clears close-on-exec
    execl(VORN_SETTINGS_HELPER, VORN_SETTINGS_HELPER, mode, file.c_str(), "3",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  c.out = fds[0];
  return c;
}

// Reads reports until the descriptor closes, or until one line arrived
// when untilFirst; false on a timeout.
bool ReadReports(int fd, std::string& into, bool untilFirst) {
  char buf[4096];
  for (;;) {
    if (untilFirst && into.find('\n') != std::string::npos) return true;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !untilFirst;
    into.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

class TestIniCrash : public QObject {
  Q_OBJECT

 private slots:
  void killedWriter() {
    SettingsDir d;
    WriteFileBytes(d.file, Expected(0));
    const unsigned killTimes = std::random_device{}();
    qInfo("random kill times from %u", killTimes);
    std::mt19937 rng(killTimes);
    std::uniform_int_distribution<int> delayUs(0, 3000);

    // At least 200 kills, and on until kills have hit both sides of the
    // rename often enough.
    constexpr int kMinRounds = 200, kMaxRounds = 3000, kEachSide = 20;
    int32_t value = 0;  // what the file held before the round
    int round = 0, oldValue = 0, newValue = 0;
    for (; round < kMinRounds ||
           (round < kMaxRounds && (oldValue < kEachSide || newValue < kEachSide));
         ++round) {
      Child c = StartWriter(d.file);
      QVERIFY(c.pid > 0);
      std::string reports;
      QVERIFY2(ReadReports(c.out, reports, true), "the writer did not start");
      usleep(static_cast<useconds_t>(delayUs(rng)));
      kill(c.pid, SIGKILL);
      int status = 0;
      waitpid(c.pid, &status, 0);
      QVERIFY(ReadReports(c.out, reports, false));
      close(c.out);
      QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

      // The last write begun and the last one finished.
      int32_t started = value, done = value;
      std::istringstream lines(reports);
      std::string tag;
      int32_t v;
      while (lines >> tag >> v) (tag == "S" ? started : done) = v;

      const std::string now = ReadFileBytes(d.file);
      const bool isDone = now == Expected(done);
      const bool isStarted = now == Expected(started);
      if (!isDone && !isStarted)
        QFAIL(qPrintable(QString("round %1: file is neither NIC=%2 nor NIC=%3:\n%4")
                             .arg(round)
                             .arg(done)
                             .arg(started)
                             .arg(QString::fromStdString(now))));
      QCOMPARE(TIniFile(d.file).ReadInteger("General", "NIC", -1), isStarted ? started : done);
      if (started != done) ++(isStarted ? newValue : oldValue);
      value = isStarted ? started : done;

      // A kill between creating and renaming the temporary file leaves it
      // behind; it is never the settings file itself.
      for (const QString& stray : OtherEntries(d.dir, {"vorn.ini"})) {
        QVERIFY2(stray.startsWith(".vorn.ini."), qPrintable(stray));
        QFile::remove(QString::fromStdString(d.dir) + "/" + stray);
      }
    }
    qInfo("%d kills; during a write: %d left the old value, %d the new one; %d writes made", round,
          oldValue, newValue, value);
    QVERIFY(oldValue >= kEachSide && newValue >= kEachSide);
  }

  // A writer killed between its temporary file and the rename leaves that
  // file; the next write removes it once it is old enough to be no write in
  // flight, and removes nothing else.
  void leftoverOfAKilledWriter() {
    SettingsDir d;
    WriteFileBytes(d.file, Expected(0));
    Child c = StartWriter(d.file, "hold");
    QVERIFY(c.pid > 0);
    std::string reports;
    QVERIFY2(ReadReports(c.out, reports, true), "the writer did not reach its rename");
    QCOMPARE(QString::fromStdString(reports), QString("T\n"));
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    close(c.out);
    const QStringList left = OtherEntries(d.dir, {"vorn.ini"});
    QCOMPARE(left.size(), 1);
    const std::string leftover = d.path(left[0].toStdString());
    QVERIFY2(left[0].startsWith(".vorn.ini.") && left[0].size() == 16, qPrintable(left[0]));
    QCOMPARE(QString::fromStdString(ReadFileBytes(leftover)),
             QString::fromStdString(Expected(0)).replace("NIC=0", "NIC=99"));

    // Files that look alike but are not ours to remove, and a fresh one of
    // ours that could be a write in flight.
    const bool root = geteuid() == 0;
    const std::vector<std::string> keep = {".vorn.ini.fresh1",  ".vorn.ini.ABC",
                                           ".other.ini.ABCDEF", "vorn.ini.ABCDEF",
                                           ".vorn.ini.ABCDE!",  ".vorn.ini.nobody"};
    for (const std::string& name : keep) WriteFileBytes(d.path(name), "x");
    QVERIFY(symlink("vorn.ini", d.path(".vorn.ini.linkaa").c_str()) == 0);
    if (root) QVERIFY(chown(d.path(".vorn.ini.nobody").c_str(), kNobody, kNobody) == 0);
    const timespec old[2] = {{time(nullptr) - 2 * kLeftoverAgeSeconds, 0},
                             {time(nullptr) - 2 * kLeftoverAgeSeconds, 0}};
    for (const std::string& name : keep)
      if (name != ".vorn.ini.fresh1")
        QVERIFY(utimensat(AT_FDCWD, d.path(name).c_str(), old, 0) == 0);
    QVERIFY(utimensat(AT_FDCWD, d.path(".vorn.ini.linkaa").c_str(), old, AT_SYMLINK_NOFOLLOW) == 0);

    // Not old yet: stays through a write.
    TIniFile(d.file).WriteInteger("General", "NIC", 1);
    QVERIFY(FileExists(leftover));
    QVERIFY(utimensat(AT_FDCWD, leftover.c_str(), old, 0) == 0);
    TIniFile(d.file).WriteInteger("General", "NIC", 2);
    QVERIFY(!FileExists(leftover));
    QCOMPARE(QString::fromStdString(ReadFileBytes(d.file)), QString::fromStdString(Expected(2)));

    QStringList expected = {".vorn.ini.linkaa"};
    for (const std::string& name : keep) expected << QString::fromStdString(name);
    if (!root)
      expected.removeAll(".vorn.ini.nobody");  // ours without root: removed like any leftover
    QStringList now = OtherEntries(d.dir, {"vorn.ini"});
    now.sort();
    expected.sort();
    QCOMPARE(now, expected);
  }
};

QTEST_GUILESS_MAIN(TestIniCrash)
#include "test_ini_crash.moc"
