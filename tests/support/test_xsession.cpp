// SPDX-License-Identifier: GPL-3.0-or-later
// The X session harness itself, against xlogo: if these fail, the
// end-to-end tests built on it cannot be trusted.

#include <QCoreApplication>
#include <QFileInfo>
#include <QtTest>

#include "support/kwin_session.h"
#include "support/xsession.h"

using vorn::test::ParseTree;
using vorn::test::ParseWinInfo;
using vorn::test::WaitUntil;
using vorn::test::XSession;

// Checks the parsers on canned xwininfo text first, with no session, then the harness live. Each
// live slot starts an XSession of its own and the class holds no members, so no slot needs another
// to have run. The longest follows one xlogo window through its geometry, frame, pixels, a drag
// and its end, with the rect read at the start as the base for the later checks. The last two
// watch the display's socket file, which must go when its own session stops and stay while another
// server comes and goes.
class TestXSession : public QObject {
  Q_OBJECT

 private slots:
  void parseWinInfo_data();
  void parseWinInfo();
  void parseTree();
  void sessionAndWindow();
  void stopEndsServer();
  void lockingServerLeavesDisplay();
};

void TestXSession::parseWinInfo_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<QRect>("rect");
  QTest::addColumn<bool>("viewable");
  QTest::addColumn<QString>("name");
  // The name holds quotes itself, so a parser that ended it at the next quote would return just "a
  // " and fail the first row.
  const QByteArray head = "\nxwininfo: Window id: 0x1200001 \"a \"quoted\" name\"\n\n";
  // The absolute and relative corners differ on purpose: reading the relative lines would give (0,
  // 0) instead of (-5, 25). The negative x shows that the sign is kept.
  QTest::newRow("viewable") << head +
                                   "  Absolute upper-left X:  -5\n  Absolute upper-left Y:  25\n"
                                   "  Relative upper-left X:  0\n  Relative upper-left Y:  0\n"
                                   "  Width: 412\n  Height: 46\n  Map State: IsViewable\n"
                            << true << QRect(-5, 25, 412, 46) << true << "a \"quoted\" name";
  // A window without a name is still a valid answer, with an empty name.
  QTest::newRow("unmapped, no name")
      << QByteArray(
             "xwininfo: Window id: 0x40000a (has no name)\n  Absolute upper-left X:  0\n"
             "  Absolute upper-left Y:  0\n  Width: 1\n  Height: 1\n  Map State: IsUnMapped\n")
      << true << QRect(0, 0, 1, 1) << false << QString();
  QTest::newRow("error text") << QByteArray("xwininfo: error: No such window with id 0x1.\n")
                              << false << QRect() << false << QString();
  // With the height missing the whole answer is refused, rather than returned with a rect that is
  // half filled.
  QTest::newRow("no height") << head +
                                    "  Absolute upper-left X:  1\n  Absolute upper-left Y:  2\n"
                                    "  Width: 3\n"
                             << false << QRect() << false << QString();
}

void TestXSession::parseWinInfo() {
  QFETCH(QByteArray, text);
  QFETCH(bool, valid);
  const auto info = ParseWinInfo(text);
  QCOMPARE(info.has_value(), valid);
  // An invalid row leaves info empty, so reading through it below would be undefined.
  if (!valid) return;
  QFETCH(QRect, rect);
  QFETCH(bool, viewable);
  QFETCH(QString, name);
  QCOMPARE(info->rect, rect);
  QCOMPARE(info->viewable, viewable);
  QCOMPARE(info->name, name);
}

void TestXSession::parseTree() {
  // Nesting shows only in the indent: 5, 8 and 11 spaces for the first three windows, then 5
  // again. The third name contains the text that normally ends a name.
  const QByteArray text =
      "\nxwininfo: Window id: 0x1b3 (the root window) (has no name)\n\n"
      "  Root window id: 0x1b3 (the root window) (has no name)\n"
      "  Parent window id: 0x0 (none)\n     2 children:\n"
      "     0x800011 \"icewm\": (\"icewm\" \"IceWM\")  1280x800+0+0  +0+0\n"
      "        1 child:\n"
      "        0x800100 \"YXTrayEmbedder\": ()  24x24+1000+2  +1000+778\n"
      "           1 child:\n"
      "           0x1400003 \"tray \": ( x\": (\": (\"vorn\" \"vorn\")  24x24+0+0  +1000+778\n"
      "     0x80002c (has no name): ()  1x1+-1+-1  +-1+-1\n";
  const auto nodes = ParseTree(text);
  QCOMPARE(nodes.size(), size_t(4));
  QCOMPARE(nodes[0].name, QString("icewm"));
  // A parent is an index into nodes, and -1 stands for the root window, which gets no node itself.
  QCOMPARE(nodes[0].parent, -1);
  QCOMPARE(nodes[1].name, QString("YXTrayEmbedder"));
  QCOMPARE(nodes[1].parent, 0);
  // The size comes from 24x24+1000+2 but the corner from the last pair, +1000+778, which is
  // relative to the root.
  QCOMPARE(nodes[1].rect, QRect(1000, 778, 24, 24));
  QCOMPARE(nodes[2].id, quint64(0x1400003));
  QCOMPARE(nodes[2].parent, 1);
  QCOMPARE(nodes[2].depth, 2);
  QCOMPARE(nodes[3].name, QString());
  // The indent falls back from 11 to 5 here, so the parser has to leave two levels at once.
  QCOMPARE(nodes[3].parent, -1);
  QCOMPARE(nodes[3].rect, QRect(-1, -1, 1, 1));
}

void TestXSession::sessionAndWindow() {
  if (QStandardPaths::findExecutable("xlogo").isEmpty()) QSKIP("xlogo (x11-apps) is not installed");
  XSession x;
  QString error;
  QVERIFY2(x.Start(&error), qPrintable(error));
  QVERIFY(x.Display().startsWith(':'));
  QVERIFY(x.RootPropertyWindow("_NET_SUPPORTING_WM_CHECK") != 0);
  const QFileInfo runtime(x.Environment().value("XDG_RUNTIME_DIR"));
  QVERIFY(runtime.isDir());
  // Qt's flags use one hex digit for each class of user, so this mask is hex and not the octal of
  // chmod.
  QCOMPARE(int(runtime.permissions() & 0x0077), 0);  // no group or other bits

  QProcess* logo =
      x.Launch("xlogo", {"-geometry", "400x90+200+150", "-bg", "white", "-fg", "black"});
  QVERIFY(logo);
  quint64 id = 0;
  // id is set only once the window is found, viewable and in the state Normal, so the checks below
  // don't meet a window still being mapped.
  QVERIFY(WaitUntil(
      [&] {
        const auto ids = x.SearchByName("^xlogo$");
        if (ids.isEmpty()) return false;
        const auto info = x.Info(ids.first());
        if (!info || !info->viewable || x.WmState(ids.first()) != "Normal") return false;
        id = ids.first();
        return true;
      },
      15000));
  const auto info = x.Info(id);
  QVERIFY(info);
  QCOMPARE(info->rect.size(), QSize(400, 90));
  QVERIFY(!x.NetWmState(id).contains("_NET_WM_STATE_ABOVE"));

  // icewm frames it: the extents are there and the title bar is on top.
  QList<int> extents;
  QVERIFY(WaitUntil([&] { return !(extents = x.FrameExtents(id)).isEmpty(); }, 5000));
  QVERIFY2(extents[2] > extents[3], "title bar taller than the bottom border");
  const auto outer = x.OuterRect(id);
  QVERIFY(outer);
  // The extents come as left, right, top, bottom. With 4, 4, 20, 4, for example, the outer size
  // would be 408x114.
  QCOMPARE(outer->size(), QSize(400 + extents[0] + extents[1], 90 + extents[2] + extents[3]));

  // The screenshot holds the logo: black on white, at the window's size.
  const QImage shot = x.Grab(info->rect);
  QCOMPARE(shot.size(), QSize(400, 90));
  int black = 0, white = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int xx = 0; xx < shot.width(); ++xx) {
      // The mask drops the alpha byte; an opaque black pixel is 0xff000000 and would not equal 0
      // otherwise.
      const QRgb c = shot.pixel(xx, y) & 0xffffff;
      black += c == 0x000000;
      white += c == 0xffffff;
    }
  // Pixels of a mixed shade count for neither colour, so these are loose minimums out of 36000
  // pixels.
  QVERIFY2(black > 200 && white > 8000,
           qPrintable(QString("black %1 white %2").arg(black).arg(white)));
  const QString shotPath = x.TempPath() + "/root.png";
  QVERIFY(x.ScreenshotRoot(shotPath));
  QCOMPARE(QImage(shotPath).size(), QSize(1280, 800));

  // A drag on the title bar moves the window by exactly the drag.
  const QPoint grip(outer->x() + outer->width() / 2, outer->y() + extents[2] / 2);
  const QPoint delta(137, 61);
  QVERIFY(x.Drag(grip, grip + delta, 6, [&] {
    const auto now = x.Info(id);
    return now && now->rect.topLeft() != info->rect.topLeft();
  }));
  QPoint at;
  // The result is left unused: if the wait runs out, the comparison below fails and prints where
  // the window really was.
  WaitUntil(
      [&] {
        const auto now = x.Info(id);
        at = now ? now->rect.topLeft() : QPoint(-1, -1);
        return at == info->rect.topLeft() + delta;
      },
      5000);
  QCOMPARE(at, info->rect.topLeft() + delta);
  QCOMPARE(x.MousePosition(), grip + delta);

  x.StopProgram(logo);
  QCOMPARE(logo->state(), QProcess::NotRunning);
  QVERIFY(WaitUntil([&] { return x.SearchByName("^xlogo$").isEmpty(); }, 5000));
}

void TestXSession::stopEndsServer() {
  XSession x;
  QString error;
  QVERIFY2(x.Start(&error), qPrintable(error));
  // A display of ":99" gives the socket file X99.
  const QString socket = QString("/tmp/.X11-unix/X%1").arg(x.Display().mid(1));
  QVERIFY(QFileInfo::exists(socket));
  x.Stop();
  QVERIFY(!x.Running());
  QVERIFY(WaitUntil([&] { return !QFileInfo::exists(socket); }, 10000));
}

// An X server that finds its display by the lock files (KWin's Xwayland)
// leaves the session's socket file alone: a program in a network namespace
// reaches the server only through that file.
void TestXSession::lockingServerLeavesDisplay() {
  using vorn::test::KWinSession;
  if (const QStringList missing = KWinSession::MissingTools(); !missing.isEmpty())
    QSKIP(qPrintable("needs " + missing.join(", ")));
  XSession x;
  QString error;
  QVERIFY2(x.Start(&error), qPrintable(error));
  const QString socket = QString("/tmp/.X11-unix/X%1").arg(x.Display().mid(1));
  // Started second, so the first session's socket file is already there when Xwayland looks for a
  // free display.
  KWinSession k;
  QVERIFY2(k.Start(&error), qPrintable(error));
  QVERIFY(!k.XDisplay().isEmpty());
  QVERIFY(k.XDisplay() != x.Display());
  QVERIFY2(QFileInfo::exists(socket), qPrintable(socket + " removed by Xwayland on " + k.XDisplay()));
  k.Stop();
  // Looked at again after the stop, as a server may remove socket files when it ends too.
  QVERIFY(QFileInfo::exists(socket));
}

VORN_XSESSION_TEST_MAIN(TestXSession)
#include "test_xsession.moc"
