// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under Xvfb and icewm while its kernel reads wait, as they
// do when another process holds the rtnl lock: a preloaded library
// (stall_netlink.c) holds every netlink receive for at least 3 s and until
// the test lets go. Meanwhile the context menu opens on a right click and
// the strip follows a drag, both from xdotool.

#include <QFile>
#include <QtTest>

#include "support/vorn_session.h"

using vorn::test::kCompact;
using vorn::test::kImage1;
using vorn::test::kTimeoutMs;
using vorn::test::VornSession;
using vorn::test::WaitUntil;
using vorn::test::WindowInfo;
using vorn::test::XSession;

class TestE2eStall : public QObject, public VornSession {
  Q_OBJECT

 public:
  TestE2eStall() : VornSession(VORN_BINARY) {}

 private slots:
  void initTestCase() { InitTestCase(); }
  void cleanupTestCase() { x_.Stop(); }
  void cleanup() {
    QFile::remove(stall_);
    EndProgram();
  }

  void menuAndDragDuringAStalledRead() {
    QVERIFY(NewFolder());
    const QString folder = QFileInfo(IniPath()).path();
    stall_ = folder + "/stall";
    const QString stalling = stall_ + ".stalling";
    QProcessEnvironment env = x_.Environment();
    env.insert("LD_PRELOAD", VORN_STALL_LIBRARY);
    env.insert("VORN_STALL_FILE", stall_);
    env.insert("VORN_STALL_MS", "3000");
    // The sanitizer runtime of the checked build is then not the first library.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    auto* p = new QProcess(this);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setWorkingDirectory(folder);
    p->start(folder + "/vorn", {});
    QVERIFY(p->waitForStarted(10000));
    vorn_ = p;

    quint64 id = 0;
    QVERIFY2(WaitUntil(
                 [&] {
                   id = AnyMainWindow();
                   const auto outer = id ? x_.OuterRect(id) : std::nullopt;
                   const auto info = id ? x_.Info(id) : std::nullopt;
                   return outer && outer->size() == kCompact && info && info->viewable;
                 },
                 kTimeoutMs, 100),
             qPrintable(DescribeWindows(true)));
    const QPoint start = x_.Info(id).value_or(WindowInfo()).rect.topLeft();

    // The next tick's read waits from here until the file goes.
    QFile f(stall_);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY2(WaitUntil([&] { return QFile::exists(stalling); }, kTimeoutMs, 20),
             "no read began to wait");

    WaitClickGap();
    QVERIFY(x_.Click(StripPoint(id, kImage1.center()), 3));
    MarkClick();
    const auto menu =
        WaitForPopup([](const WindowInfo& w) { return w.rect.height() >= 200; }, kTimeoutMs);
    QVERIFY2(QFile::exists(stalling), "the read ended before the check");
    QVERIFY2(menu.has_value(), "no context menu while the read waits");
    x_.Keys({"Escape"});
    QVERIFY(WaitHidden(menu->id, kTimeoutMs));

    // Plain steps: after its menu has closed, the strip did not follow a
    // lone first step held here (seen, cause not known); the check below
    // waits for the move itself.
    const QPoint from = StripPoint(id, kImage1.center());
    QVERIFY(x_.Drag(from, from + QPoint(60, 40), 8, nullptr));
    QVERIFY2(WaitUntil([&] { return x_.Info(id).value_or(WindowInfo()).rect.topLeft() != start; },
                       kTimeoutMs, 100),
             "the strip did not move while the read waits");
    QVERIFY2(QFile::exists(stalling), "the read ended before the check");

    // Let go: the reads go on and the program still answers.
    QFile::remove(stall_);
    QVERIFY(WaitUntil([&] { return !QFile::exists(stalling); }, kTimeoutMs, 50));
    QVERIFY(p->state() == QProcess::Running);
  }

 private:
  QString stall_;
};

VORN_XSESSION_TEST_MAIN(TestE2eStall)
#include "test_e2e_stall.moc"
