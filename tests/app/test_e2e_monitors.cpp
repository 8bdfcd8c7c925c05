// SPDX-License-Identifier: GPL-3.0-or-later
// A place stored on a second monitor, with the real program as an X client
// of KWin's XWayland (headless KWin with virtual 1280x800 outputs side by
// side, which XWayland shows as RandR monitors): with both monitors the
// strip opens exactly there; with the second gone it opens with its drag
// arrow whole on the one left.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/kwin_session.h"
#include "support/vorn_session.h"

using vorn::test::kCompact;
using vorn::test::kImage1;
using vorn::test::kTimeoutMs;
using vorn::test::KWinSession;
using vorn::test::ParseWinInfo;
using vorn::test::WaitUntil;
using vorn::test::WindowInfo;

class TestE2eMonitors : public QObject {
  Q_OBJECT

 public:
  bool compositorMissing = false;

 private slots:
  void cleanup();
  void cleanupTestCase() { s_.Stop(); }

  void secondMonitor_data();
  void secondMonitor();

 private:
  std::optional<WindowInfo> XWindow() const;

  KWinSession s_;
  std::unique_ptr<QTemporaryDir> dir_;
  QProcess* vorn_ = nullptr;
};

void TestE2eMonitors::cleanup() {
  if (vorn_ && vorn_->state() != QProcess::NotRunning) {
    vorn_->terminate();
    if (!vorn_->waitForFinished(3000)) vorn_->kill();
  }
  vorn_ = nullptr;
  s_.Stop();
}

std::optional<WindowInfo> TestE2eMonitors::XWindow() const {
  const auto ids =
      s_.RunX("xdotool", {"search", "--onlyvisible", "--pid", QString::number(vorn_->processId())});
  for (const QByteArray& line : ids.out.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const auto info = ParseWinInfo(s_.RunX("xwininfo", {"-id", QString::fromLatin1(line)}).out);
    if (info && info->viewable && !info->overrideRedirect) return info;
  }
  return std::nullopt;
}

void TestE2eMonitors::secondMonitor_data() {
  QTest::addColumn<int>("outputs");
  QTest::newRow("two monitors, stored on the second") << 2;
  QTest::newRow("the second monitor gone") << 1;
}

void TestE2eMonitors::secondMonitor() {
  QFETCH(int, outputs);
  const QPoint stored(1650, 320);
  QString error;
  if (!s_.Start(&error, outputs)) {
    compositorMissing = true;
    QSKIP(qPrintable("KWin does not start here: " + error.left(2000)));
  }
  // The monitors as X clients see them.
  const auto monitors = s_.RunX("xrandr", {"--listmonitors"});
  QVERIFY2(monitors.out.startsWith(QString("Monitors: %1").arg(outputs).toLatin1()),
           monitors.out.constData());

  dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vorn-mon-XXXXXX");
  const QString copy = dir_->filePath("vorn");
  QVERIFY(QFile::copy(VORN_BINARY, copy) &&
          QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QFile ini(dir_->filePath("vorn.ini"));
  QVERIFY(ini.open(QIODevice::WriteOnly));
  ini.write(QString("[Placement]\nLeft=%1\nTop=%2\nRight=%3\nBottom=%4\n")
                .arg(stored.x())
                .arg(stored.y())
                .arg(stored.x() + kCompact.width())
                .arg(stored.y() + kCompact.height())
                .toLatin1());
  ini.close();
  vorn_ = s_.Launch(copy, s_.Environment(true), dir_->path());
  QVERIFY(vorn_);
  std::optional<WindowInfo> w;
  QVERIFY2(WaitUntil(
               [&] {
                 w = XWindow();
                 return w && w->rect.size() == kCompact;
               },
               kTimeoutMs, 100),
           qPrintable(s_.Log().right(2000)));
  if (outputs == 2) {
    QCOMPARE(w->rect.topLeft(), stored);
  } else {
    // The strip's one-pixel border, then the arrow.
    const QRect arrow(w->rect.topLeft() + QPoint(1, 1) + kImage1.topLeft(), kImage1.size());
    QVERIFY2(QRect(0, 0, 1280, 800).contains(arrow),
             qPrintable(QString("arrow at %1,%2").arg(arrow.x()).arg(arrow.y())));
    // (KWin moves the window further, wholly onto the monitor: how far the
    // program alone moves it is test_e2e_reachable_place's, without a
    // window manager.)
  }
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList missing = KWinSession::MissingTools();
  if (QStandardPaths::findExecutable("xrandr").isEmpty()) missing << "xrandr";
  if (!missing.isEmpty()) {
    fprintf(stderr,
            "SKIP: needs %s (Debian packages kwin-wayland xwayland dbus-daemon dbus-bin xdotool "
            "x11-utils x11-xserver-utils)\n",
            qPrintable(missing.join(", ")));
    return 77;
  }
  TestE2eMonitors tc;
  const int rc = QTest::qExec(&tc, argc, argv);
  return rc == 0 && tc.compositorMissing ? 77 : rc;
}

#include "test_e2e_monitors.moc"
