// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy per settings file, with real starts of the program in a
// real X session: a second start on the same settings file brings the
// first copy's window forward (out of the tray too), says so and ends;
// a copy with a settings file of its own runs beside it; a copy that was
// killed leaves nothing that keeps the next start from running.

#include <QCoreApplication>
#include <QFileInfo>
#include <QtTest>
#include <csignal>

#include "support/vorn_session.h"

using vorn::test::kCompact;
using vorn::test::kImage1;
using vorn::test::kTimeoutMs;
using vorn::test::VornSession;
using vorn::test::WaitUntil;
using vorn::test::WindowInfo;
using vorn::test::XSession;

class TestE2eSingleInstance : public QObject, public VornSession {
  Q_OBJECT

 public:
  TestE2eSingleInstance() : VornSession(VORN_BINARY) {}

 private slots:
  void initTestCase() { InitTestCase(); }
  void cleanupTestCase() { x_.Stop(); }
  void cleanup();

  void secondStart_data();
  void secondStart();

 private:
  // Starts the program of the current folder with its output in a file of
  // that folder (sh execs it: the process id stays the windows' one).
  QProcess* Start(const QString& outName);
  QString Output(const QString& outName) const;
  // The shown strip of p, waited for; 0 when none came.
  quint64 WaitStrip(QProcess* p) const;

  QList<QProcess*> copies_;
};

void TestE2eSingleInstance::cleanup() {
  for (QProcess* p : copies_) x_.StopProgram(p);
  copies_.clear();
  vorn_ = nullptr;
  EndProgram();
  x_.Keys({"Escape"});
}

QProcess* TestE2eSingleInstance::Start(const QString& outName) {
  const QString folder = QFileInfo(IniPath()).path();
  QProcess* p = x_.Launch(
      "sh", {"-c", "exec \"$0\" >\"$1\" 2>&1", folder + "/vorn", folder + "/" + outName}, folder);
  if (p) copies_ << p;
  return p;
}

QString TestE2eSingleInstance::Output(const QString& outName) const {
  QFile f(QFileInfo(IniPath()).path() + "/" + outName);
  return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

quint64 TestE2eSingleInstance::WaitStrip(QProcess* p) const {
  quint64 id = 0;
  WaitUntil(
      [&] {
        id = vorn::test::ShownMainWindow(x_, p->processId());
        const auto outer = id ? x_.OuterRect(id) : std::nullopt;
        return outer && outer->size() == kCompact;
      },
      kTimeoutMs, 100);
  return id;
}

void TestE2eSingleInstance::secondStart_data() {
  QTest::addColumn<QString>("first");  // shown, tray, killed
  QTest::addColumn<bool>("sameFile");
  QTest::newRow("first shown, same settings file") << "shown" << true;
  QTest::newRow("first in the tray, same settings file") << "tray" << true;
  QTest::newRow("first shown, a settings file of its own") << "shown" << false;
  QTest::newRow("first killed, its lock and socket left behind") << "killed" << true;
}

void TestE2eSingleInstance::secondStart() {
  QFETCH(QString, first);
  QFETCH(bool, sameFile);
  QVERIFY(NewFolder());
  QProcess* a = Start("first.txt");
  QVERIFY(a);
  const quint64 strip = WaitStrip(a);
  QVERIFY2(strip, "the first copy shows no strip");
  if (first == "tray") {
    vorn_ = a;  // for the menu helpers
    QVERIFY(Choose("Minimize to Tray", StripPoint(strip, kImage1.center())));
    QVERIFY(WaitUntil([&] { return !x_.Info(strip).value_or(WindowInfo()).viewable; }, kTimeoutMs));
  } else if (first == "killed") {
    ::kill(static_cast<pid_t>(a->processId()), SIGKILL);
    QVERIFY(XSession::WaitForExit(a, kTimeoutMs));
    // What it held is still in the runtime folder.
    QVERIFY(!QDir(x_.Environment().value("XDG_RUNTIME_DIR"))
                 .entryList({"vorn-*.socket"}, QDir::System)
                 .isEmpty());
  }
  if (!sameFile) QVERIFY(NewFolder());

  QProcess* b = Start("second.txt");
  QVERIFY(b);
  if (first == "killed" || !sameFile) {
    // Runs as the only copy on its file, and is the one a third start finds.
    const quint64 own = WaitStrip(b);
    QVERIFY2(own, "the second copy shows no strip");
    if (!sameFile) QCOMPARE(a->state(), QProcess::Running);
    if (first != "killed") return;
    QProcess* c = Start("third.txt");
    QVERIFY(c);
    QVERIFY(XSession::WaitForExit(c, kTimeoutMs));
    QCOMPARE(c->exitCode(), 0);
    QCOMPARE(b->state(), QProcess::Running);
    QVERIFY2(Output("third.txt").contains("VORN is already running on " + IniPath()),
             qPrintable(Output("third.txt")));
    return;
  }
  QVERIFY2(XSession::WaitForExit(b, kTimeoutMs), "the second copy did not end");
  QCOMPARE(b->exitStatus(), QProcess::NormalExit);
  QCOMPARE(b->exitCode(), 0);
  QCOMPARE(Output("second.txt"),
           "VORN is already running on " + IniPath() + ": its window is brought forward.\n");
  // The first copy goes on, its window shown (back from the tray), and the
  // second never showed one.
  QCOMPARE(a->state(), QProcess::Running);
  QVERIFY2(WaitUntil(
               [&] {
                 const auto info = x_.Info(strip);
                 return info && info->viewable && x_.WmState(strip) == "Normal";
               },
               kTimeoutMs),
           qPrintable(DescribeWindows(true)));
  QVERIFY(x_.SearchByPid(b->processId(), false).isEmpty());
}

VORN_XSESSION_TEST_MAIN(TestE2eSingleInstance)
#include "test_e2e_single_instance.moc"
