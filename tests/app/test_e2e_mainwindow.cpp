// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in a real X session (Xvfb + icewm), driven and inspected
// from outside like a user and a window manager would: the compact strip,
// the context menu, the full view with its grid, dragging, stay-on-top and
// the settings kept across runs.
//
// Each case runs a copy of the program in a fresh folder (VornSession).
//
// With VORN_SCREENSHOT_DIR set, the compact and full view cases also save
// compact-view.png and full-view.png there (how docs/ is refreshed).

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include "support/vorn_session.h"

using vorn::test::kCaption;
using vorn::test::kCompact;
using vorn::test::kFullClient;
using vorn::test::kImage1;
using vorn::test::kTimeoutMs;
using vorn::test::ReadIni;
using vorn::test::VornSession;
using vorn::test::WaitUntil;
using vorn::test::WindowInfo;
using vorn::test::XSession;

namespace {

const QRgb kCellColour = qRgb(255, 255, 230);

int InterfaceCount() {
  QProcess ip;
  ip.start("ip", {"-o", "link", "show"});
  if (!ip.waitForFinished(10000) || ip.exitCode() != 0) return -1;
  int n = 0;
  for (const QByteArray& line : ip.readAllStandardOutput().split('\n'))
    if (!line.trimmed().isEmpty()) ++n;
  return n;
}

// The number of data rows a grid shows: the bands of 10 to 18 pixel rows
// (a row is 18 high with its grid line) in which most pixels have the cell
// colour. The header, the grid lines, the highlighted current row and the
// scroll bar have other colours; the empty area below the last row may have
// the cell colour too, but is taller than a row unless the rows fill the grid.
int CountCellBands(const QImage& grid) {
  int bands = 0, run = 0;
  for (int y = 0; y <= grid.height(); ++y) {
    bool cell = false;
    if (y < grid.height()) {
      int hits = 0;
      for (int x = 0; x < grid.width(); ++x)
        hits += (grid.pixel(x, y) & 0xffffff) == (kCellColour & 0xffffff);
      cell = hits * 2 > grid.width();
    }
    if (cell) {
      ++run;
    } else {
      if (run >= 10 && run <= 18) ++bands;
      run = 0;
    }
  }
  return bands;
}

}  // namespace

class TestE2eMainWindow : public QObject, public VornSession {
  Q_OBJECT

 public:
  TestE2eMainWindow() : VornSession(VORN_BINARY) {}

 private slots:
  void initTestCase() { InitTestCase(); }
  void cleanupTestCase() { x_.Stop(); }
  void cleanup();

  void compactStrip();
  void fullViewShowsEveryInterface();
  void dragByImageOnly();
  void fastTapOnImageLeavesWindow_data();
  void fastTapOnImageLeavesWindow();
  void stayOnTopOffAndOn();
  void stayOnTopFromFullViewGoesCompact();
  void exitWritesSettingsAndNextStartRestores();

 private:
  std::optional<WindowInfo> WaitForMainWindow(const std::function<bool(quint64)>& pred,
                                              int timeoutMs = kTimeoutMs) const;
  bool IsCompact(quint64 id) const;
  void Save(const QString& name, const QRect& rootRect) const;
  QString Windows() const { return DescribeWindows(false); }
};

void TestE2eMainWindow::cleanup() {
  EndProgram();
  // Park the pointer where no window is, so no tooltip is left open.
  x_.MoveMouse({1270, 10});
}

std::optional<WindowInfo> TestE2eMainWindow::WaitForMainWindow(
    const std::function<bool(quint64)>& pred, int timeoutMs) const {
  std::optional<WindowInfo> found;
  WaitUntil(
      [&] {
        const quint64 id = MainWindow();
        if (!id || (pred && !pred(id))) return false;
        found = x_.Info(id);
        return found.has_value();
      },
      timeoutMs, 100);
  return found;
}

bool TestE2eMainWindow::IsCompact(quint64 id) const {
  const auto outer = x_.OuterRect(id);
  const QList<int> e = x_.FrameExtents(id);
  return outer && outer->size() == kCompact && e == QList<int>({0, 0, 0, 0});
}

void TestE2eMainWindow::Save(const QString& name, const QRect& rootRect) const {
  if (shotDir_.isEmpty()) return;
  QDir().mkpath(shotDir_);
  const QString path = QDir(shotDir_).filePath(name);
  if (!x_.Screenshot(path, rootRect)) qWarning("screenshot %s failed", qPrintable(path));
}

void TestE2eMainWindow::compactStrip() {
  QVERIFY(NewFolder());
  QVERIFY(StartVorn());
  const auto info = WaitForMainWindow([&](quint64 id) { return IsCompact(id); });
  QVERIFY2(info, qPrintable("no 412x46 frameless window appeared; " + Windows() + "\n" + Log()));
  const quint64 id = info->id;

  // Frameless: the Motif hints ask for no decorations, and icewm adds none.
  const QList<quint64> motif = x_.MotifHints(id);
  QVERIFY2(motif.size() >= 3, qPrintable(x_.Property(id, "_MOTIF_WM_HINTS")));
  QVERIFY(motif[0] & 0x2);  // decorations field is valid
  QCOMPARE(motif[2], quint64(0));
  QCOMPARE(x_.FrameExtents(id), QList<int>({0, 0, 0, 0}));
  QCOMPARE(info->rect.size(), kCompact);
  QVERIFY2(WaitUntil([&] { return x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, kTimeoutMs),
           qPrintable(x_.NetWmState(id).join(' ')));
  QVERIFY(!QFileInfo::exists(IniPath()));  // a first start writes nothing

  // What the strip shows: the move picture's black lines at Image1's place,
  // and nothing black in the margin left of it.
  x_.MoveMouse({1270, 10});
  const QImage strip = x_.Grab(info->rect);
  QCOMPARE(strip.size(), kCompact);
  int blackInImage = 0, blackLeftOfImage = 0;
  for (int y = 1; y < strip.height() - 1; ++y)
    for (int x = 1; x < 1 + kImage1.right() + 1; ++x) {
      const bool black = (strip.pixel(x, y) & 0xffffff) == 0;
      if (kImage1.translated(1, 1).contains(x, y))
        blackInImage += black;
      else if (x < 1 + kImage1.left())
        blackLeftOfImage += black;
    }
  QVERIFY2(blackInImage >= 16, qPrintable(QString::number(blackInImage)));
  QCOMPARE(blackLeftOfImage, 0);
  Save("compact-view.png", info->rect);
}

void TestE2eMainWindow::fullViewShowsEveryInterface() {
  QVERIFY(NewFolder());
  QVERIFY(StartVorn());
  const auto compact = WaitForMainWindow([&](quint64 id) { return IsCompact(id); });
  QVERIFY2(compact, qPrintable(Windows() + "\n" + Log()));
  const QPoint corner = compact->rect.topLeft();

  QVERIFY(Choose("Full View", StripPoint(compact->id, kImage1.center())));
  QList<int> e;
  const auto full = WaitForMainWindow([&](quint64 id) {
    e = x_.FrameExtents(id);
    const auto info = x_.Info(id);
    return e.size() == 4 && e[2] > e[3] && info && info->rect.size() == kFullClient;
  });
  QVERIFY2(
      full,
      qPrintable(QString("extents %1, client %2x%3")
                     .arg(QStringList({QString::number(e.value(0)), QString::number(e.value(1)),
                                       QString::number(e.value(2)), QString::number(e.value(3))})
                              .join(','))
                     .arg(x_.Info(MainWindow()).value_or(WindowInfo()).rect.width())
                     .arg(x_.Info(MainWindow()).value_or(WindowInfo()).rect.height())));
  const quint64 id = full->id;
  const QRect outer = *x_.OuterRect(id);
  QCOMPARE(outer.topLeft(), corner);  // the outer corner stays put
  QCOMPARE(x_.NetWmName(id), kCaption);
  const QList<quint64> motif = x_.MotifHints(id);
  QVERIFY2(motif.isEmpty() || !(motif[0] & 0x2) || motif[2] != 0, "decorations still switched off");
  QVERIFY(x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE"));
  // A fixed border and no maximize button: the window manager offers neither.
  const QString actions = x_.Property(id, "_NET_WM_ALLOWED_ACTIONS");
  QVERIFY2(actions.contains("_NET_WM_ACTION_MINIMIZE") && !actions.contains("MAXIMIZE"),
           qPrintable(actions));
  const QString hints = x_.Property(id, "WM_NORMAL_HINTS");
  const QString size = QString("%1 by %2").arg(full->rect.width()).arg(full->rect.height());
  QVERIFY2(hints.contains("minimum size: " + size) && hints.contains("maximum size: " + size),
           qPrintable(hints));

  // One grid row per kernel interface (each cell-coloured band is a row).
  int interfaces = InterfaceCount();
  QVERIFY(interfaces > 0);
  const QRect client = full->rect;
  const QRect grid(client.x() + 2, client.y() + 104, client.width() - 2, 164);
  x_.MoveMouse({1270, 10});
  int bands = -1;
  // The row a first start chose is highlighted, not cell-coloured.
  const int chosen = vorn::test::FirstStartRow() > 0 ? 1 : 0;
  // The grid fills in on the first pass, and links may come and go on a
  // shared machine: wait for the two to agree rather than guess.
  WaitUntil(
      [&] {
        bands = CountCellBands(x_.Grab(grid));
        return bands + chosen == (interfaces = InterfaceCount());
      },
      5000, 200);
  if (interfaces <= 6) {
    QCOMPARE(bands + chosen, interfaces);
  } else {  // more than the grid shows without scrolling: it must be full
    QVERIFY2(bands + chosen >= 6,
             qPrintable(QString("%1 rows for %2 interfaces").arg(bands).arg(interfaces)));
  }
  Save("full-view.png", outer);

  // Full View again keeps the height; Normal View goes back to the strip
  // at the same corner.
  QVERIFY(Choose("Full View", QPoint(outer.x() + 300, client.y() + 60)));
  QTest::qWait(500);  // time for a wrong resize to show
  QCOMPARE(x_.OuterRect(MainWindow()).value_or(QRect()), outer);
  QVERIFY(Choose("Normal View", QPoint(outer.x() + 300, client.y() + 60)));
  const auto back = WaitForMainWindow([&](quint64 w) { return IsCompact(w); });
  QVERIFY(back);
  QCOMPARE(back->rect.topLeft(), corner);
}

void TestE2eMainWindow::dragByImageOnly() {
  QVERIFY(NewFolder());
  QVERIFY(StartVorn());
  const auto start = WaitForMainWindow([&](quint64 id) { return IsCompact(id); });
  QVERIFY2(start, qPrintable(Windows() + "\n" + Log()));
  const quint64 id = start->id;

  // A press on the gauge is no drag handle.
  const QPoint gauge = StripPoint(id, QPoint(24 + 33 + 100, -3 + 8 + 6));
  QVERIFY(x_.Drag(gauge, gauge + QPoint(120, 80), 6));
  QTest::qWait(500);  // time for a wrongly started move to show
  QCOMPARE(x_.Info(id).value_or(WindowInfo()).rect.topLeft(), start->rect.topLeft());

  // Image1 is: the strip follows the pointer by exactly the drag.
  const QPoint delta(173, 211);
  QVERIFY(DragStrip(id, delta));
  QPoint at;
  WaitUntil(
      [&] {
        const auto now = x_.Info(id);
        at = now ? now->rect.topLeft() : QPoint();
        return at == start->rect.topLeft() + delta;
      },
      kTimeoutMs);
  QCOMPARE(at, start->rect.topLeft() + delta);
  QVERIFY(IsCompact(id));
}

// A press and release on Image1 with no time between them, as one xdotool
// command: the window manager must not be left moving the window, which
// would follow the pointer until the next click.
void TestE2eMainWindow::fastTapOnImageLeavesWindow_data() {
  QTest::addColumn<QStringList>("tap");
  QTest::newRow("press and release") << QStringList{"mousedown", "1", "mouseup", "1"};
  QTest::newRow("with a two-pixel slip")
      << QStringList{"mousedown", "1", "mousemove_relative", "2", "1", "mouseup", "1"};
}

void TestE2eMainWindow::fastTapOnImageLeavesWindow() {
  QFETCH(QStringList, tap);
  QVERIFY(NewFolder());
  QVERIFY(StartVorn());
  const auto start = WaitForMainWindow([&](quint64 id) { return IsCompact(id); });
  QVERIFY2(start, qPrintable(Windows() + "\n" + Log()));
  const quint64 id = start->id;
  for (int round = 0; round < 3; ++round) {
    WaitClickGap();
    QVERIFY(x_.MoveMouse(StripPoint(id, kImage1.center())));
    QVERIFY(x_.Run("xdotool", tap).ok());
    MarkClick();
    QTest::qWait(300);
    QVERIFY(x_.MoveMouse({700, 500}));
    QVERIFY(x_.MoveMouse({760, 560}));
    QTest::qWait(300);  // time for a move to follow the pointer
    QCOMPARE(x_.Info(id).value_or(WindowInfo()).rect.topLeft(), start->rect.topLeft());
  }
  // A real drag still moves it by the way the pointer went.
  const QPoint delta(60, 90);
  QVERIFY(DragStrip(id, delta));
  QVERIFY(WaitUntil(
      [&] {
        return x_.Info(id).value_or(WindowInfo()).rect.topLeft() == start->rect.topLeft() + delta;
      },
      kTimeoutMs));
}

void TestE2eMainWindow::stayOnTopOffAndOn() {
  QVERIFY(NewFolder());
  QVERIFY(StartVorn());
  const auto start = WaitForMainWindow([&](quint64 id) {
    return IsCompact(id) && x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE");
  });
  QVERIFY2(start, qPrintable(Windows() + "\n" + Log()));

  QVERIFY(Choose("Stay on Top", StripPoint(start->id, kImage1.center())));
  const auto off = WaitForMainWindow([&](quint64 id) {
    return !x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE") && IsCompact(id);
  });
  QVERIFY2(off, qPrintable(x_.NetWmState(MainWindow()).join(' ')));
  QCOMPARE(off->rect.topLeft(), start->rect.topLeft());
  QCOMPARE(ReadIni(IniPath())["General"].value("StayOnTop"), QString("0"));  // written at once

  QVERIFY(Choose("Stay on Top", StripPoint(off->id, kImage1.center())));
  const auto on = WaitForMainWindow([&](quint64 id) {
    return x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE") && IsCompact(id);
  });
  QVERIFY2(on, qPrintable(x_.NetWmState(MainWindow()).join(' ')));
  QCOMPARE(ReadIni(IniPath())["General"].value("StayOnTop"), QString("1"));

  // Off again, and a new start keeps it off.
  QVERIFY(Choose("Stay on Top", StripPoint(on->id, kImage1.center())));
  QVERIFY(WaitForMainWindow(
      [&](quint64 id) { return !x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }));
  QVERIFY(Choose("Exit", StripPoint(MainWindow(), kImage1.center())));
  QVERIFY(XSession::WaitForExit(vorn_, kTimeoutMs));
  QVERIFY(StartVorn());
  const auto again = WaitForMainWindow([&](quint64 id) { return IsCompact(id); });
  QVERIFY2(again, qPrintable(Windows() + "\n" + Log()));
  QTest::qWait(1000);  // time for a late above state to arrive
  QVERIFY2(!x_.NetWmState(again->id).contains("_NET_WM_STATE_ABOVE"),
           qPrintable(x_.NetWmState(again->id).join(' ')));
}

void TestE2eMainWindow::stayOnTopFromFullViewGoesCompact() {
  QVERIFY(NewFolder());
  QVERIFY(StartVorn());
  const auto start = WaitForMainWindow([&](quint64 id) {
    return IsCompact(id) && x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE");
  });
  QVERIFY2(start, qPrintable(Windows() + "\n" + Log()));
  const QPoint corner = start->rect.topLeft();

  // Twice: off and back on, each time from the full view. The frame changes
  // while the above state changes, and neither may undo the other.
  for (const bool above : {false, true}) {
    QVERIFY(Choose("Full View", StripPoint(MainWindow(), kImage1.center())));
    // The click below is lost while the window is reframed: wait until it
    // is mapped in its frame at the full view's size, in one place twice
    // over.
    std::optional<QRect> last;
    const auto full = WaitForMainWindow([&](quint64 id) {
      const QList<int> e = x_.FrameExtents(id);
      const auto info = x_.Info(id);
      if (e.size() != 4 || e[2] <= e[3] || !info || !info->viewable ||
          info->rect.size() != kFullClient) {
        last.reset();
        return false;
      }
      const bool same = last == info->rect;
      last = info->rect;
      return same;
    });
    QVERIFY2(full, qPrintable(Windows()));
    // A right click on the full view's "I N" label.
    QVERIFY(Choose("Stay on Top", full->rect.topLeft() + QPoint(24 + 8 + 5, -3 + 8 + 6)));
    const auto compact = WaitForMainWindow([&](quint64 id) {
      return IsCompact(id) && x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE") == above;
    });
    QVERIFY2(compact, qPrintable(QString("above %1 wanted; ").arg(above) + Windows()));
    QCOMPARE(compact->rect.topLeft(), corner);
    QCOMPARE(ReadIni(IniPath())["General"].value("StayOnTop"), QString(above ? "1" : "0"));
    // The state holds once the window manager has settled the new frame.
    QTest::qWait(500);
    QCOMPARE(x_.NetWmState(compact->id).contains("_NET_WM_STATE_ABOVE"), above);
    QVERIFY(IsCompact(compact->id));
  }
}

void TestE2eMainWindow::exitWritesSettingsAndNextStartRestores() {
  QVERIFY(NewFolder());
  QVERIFY(StartVorn());
  const auto start = WaitForMainWindow([&](quint64 id) { return IsCompact(id); });
  QVERIFY2(start, qPrintable(Windows() + "\n" + Log()));
  const quint64 id = start->id;

  // Move it somewhere no window manager would put a new window.
  const QPoint delta(311, 257);
  QVERIFY(DragStrip(id, delta));
  const QPoint moved = start->rect.topLeft() + delta;
  QVERIFY(WaitUntil([&] { return x_.Info(id).value_or(WindowInfo()).rect.topLeft() == moved; },
                    kTimeoutMs));

  QVERIFY(Choose("Exit", StripPoint(id, kImage1.center())));
  QVERIFY2(XSession::WaitForExit(vorn_, kTimeoutMs), "the program did not end after Exit");
  QCOMPARE(vorn_->exitStatus(), QProcess::NormalExit);
  QCOMPARE(vorn_->exitCode(), 0);

  VerifySettingsAfterExit(moved, "Normal");
  if (QTest::currentTestFailed()) return;

  // The next start opens the strip where it was left, still on top.
  QVERIFY(StartVorn());
  const auto again = WaitForMainWindow([&](quint64 w) {
    return IsCompact(w) && x_.Info(w).value_or(WindowInfo()).rect.topLeft() == moved;
  });
  QVERIFY2(again,
           qPrintable(QString("expected the strip at %1,%2; ").arg(moved.x()).arg(moved.y()) +
                      Windows() + "\n" + Log()));
  QVERIFY(WaitUntil([&] { return x_.NetWmState(again->id).contains("_NET_WM_STATE_ABOVE"); },
                    kTimeoutMs));
}

VORN_XSESSION_TEST_MAIN(TestE2eMainWindow)
#include "test_e2e_mainwindow.moc"
