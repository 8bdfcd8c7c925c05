// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's tray icon in a real X session (Xvfb + icewm, whose
// taskbar has a system tray), driven from outside: the icon embedded in the
// tray, its menu, Minimize to Tray and back, the window kept off the
// taskbar while shown, minimizing by the window manager, Exit from the
// tray's menu, and the About box.
//
// Each case runs a copy of the program in a fresh folder (VornSession).
//
// With VORN_SCREENSHOT_DIR set, the About case saves tray-and-about.png
// there (how docs/ is refreshed).

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QtTest>
#include <csignal>

#include "support/vorn_session.h"

using vorn::test::Ini;
using vorn::test::kCompact;
using vorn::test::kImage1;
using vorn::test::kTimeoutMs;
using vorn::test::ReadIni;
using vorn::test::TreeNode;
using vorn::test::VornSession;
using vorn::test::WaitUntil;
using vorn::test::WindowInfo;
using vorn::test::XSession;

Q_DECLARE_METATYPE(QList<int>)

namespace {

// The darkest grey level in a rectangle of an image: enabled menu text is
// near black, greyed text far lighter.
int Darkest(const QImage& image, const QRect& r) {
  int darkest = 255;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      darkest = std::min(darkest, qGray(image.pixel(x, y)));
  return darkest;
}

// The two items of the tray's menu: its upper and lower half, less a margin.
QRect ItemRect(const QSize& menu, int index) {
  const int half = menu.height() / 2;
  return QRect(4, index * half + 3, menu.width() - 8, half - 6);
}

}  // namespace

class TestE2eTray : public QObject, public VornSession {
  Q_OBJECT

 public:
  TestE2eTray() : VornSession(VORN_BINARY) {}

 private slots:
  void initTestCase() { InitTestCase(); }
  void cleanupTestCase() { x_.Stop(); }
  void cleanup();

  void trayMenuAndRoundTrip();
  void offTheTaskbarAcrossStayOnTop();
  void minimizedByTheWindowManager();
  void exitFromTheTray();
  void trayGoesAway();
  void trayAfterStart();
  void aboutBox();
  void endOfSession_data();
  void endOfSession();

 private:
  std::optional<WindowInfo> WaitForStrip() const;
  std::optional<TreeNode> TrayIcon() const;
  QPoint TrayPoint() const;
  bool TaskbarButtonShown() const;
  bool Viewable(quint64 id) const;
  bool Skipped(quint64 id) const;
  void GapAfterClick();
  std::optional<WindowInfo> OpenTrayMenu();
  bool CloseMenu(quint64 menu);
  bool ItemEnabled(const WindowInfo& menu, int index) const;
  bool DoubleClickTray();
  QPoint MoveStrip(quint64 id, QPoint delta);
  void StartWithTrayIcon(quint64* id);
  void StartMovedIntoTray(QPoint delta, quint64* id, QPoint* place);
  void StripIntoTray(quint64 id);
  void IntoTrayAndBack(quint64 id);
  void IntoNewTray(quint64 id, const char* noIcon);
  QString Windows() const { return DescribeWindows(true); }
};

void TestE2eTray::cleanup() {
  EndProgram();
  QString error;
  if (!x_.StartWindowManager(&error)) qWarning("%s", qPrintable(error));
  x_.Keys({"Escape"});  // a menu left open by a failed case
  x_.MoveMouse({640, 10});
}

std::optional<WindowInfo> TestE2eTray::WaitForStrip() const {
  std::optional<WindowInfo> found;
  WaitUntil(
      [&] {
        const quint64 id = AnyMainWindow();
        const auto outer = id ? x_.OuterRect(id) : std::nullopt;
        if (!outer || outer->size() != kCompact || !Viewable(id)) return false;
        found = x_.Info(id);
        return found.has_value();
      },
      kTimeoutMs, 100);
  return found;
}

bool TestE2eTray::Viewable(quint64 id) const {
  const auto info = x_.Info(id);
  return info && info->viewable && x_.WmState(id) == "Normal";
}

bool TestE2eTray::Skipped(quint64 id) const {
  const QStringList state = x_.NetWmState(id);
  return state.contains("_NET_WM_STATE_SKIP_TASKBAR");
}

// The program's icon in icewm's tray: a 24x24 window of the program
// embedded in "YXTrayEmbedder".
std::optional<TreeNode> TestE2eTray::TrayIcon() const {
  if (!vorn_) return std::nullopt;
  const QList<quint64> own = x_.SearchByPid(vorn_->processId(), false);
  for (const TreeNode& n : x_.TrayIcons())
    if (own.contains(n.id)) return n;
  return std::nullopt;
}

QPoint TestE2eTray::TrayPoint() const {
  const auto icon = TrayIcon();
  return icon ? icon->rect.center() : QPoint();
}

// Whether icewm's task pane shows a button (a mapped child window).
bool TestE2eTray::TaskbarButtonShown() const {
  const std::vector<TreeNode> nodes = x_.Tree();
  for (const TreeNode& n : nodes) {
    if (n.parent < 0 || nodes[static_cast<size_t>(n.parent)].name != "TaskPane") continue;
    const auto info = x_.Info(n.id);
    if (info && info->viewable) return true;
  }
  return false;
}

void TestE2eTray::GapAfterClick() {
  WaitClickGap();
  MarkClick();
}

std::optional<WindowInfo> TestE2eTray::OpenTrayMenu() {
  std::optional<WindowInfo> menu;
  // Two items: lower than the context menu, taller than a tooltip.
  const auto trayMenu = [](const WindowInfo& w) {
    return w.rect.height() >= 30 && w.rect.height() < 100 && w.rect.width() < 300;
  };
  // Right after the window manager has iconified a window, a click on the
  // taskbar was once seen to go nowhere: one more try, said out loud.
  for (int attempt = 0; attempt < 2 && !menu; ++attempt) {
    const QPoint at = TrayPoint();
    if (at.isNull()) return std::nullopt;
    GapAfterClick();
    if (!x_.Click(at, 3)) return std::nullopt;
    menu = WaitForPopup(trayMenu, attempt == 0 ? 5000 : kTimeoutMs);
    if (!menu && attempt == 0)
      qWarning("no tray menu 5 s after a right click on the icon; %s", qPrintable(Windows()));
  }
  // Mapped before drawn: wait for the text of "Exit", enabled in every
  // state, before the items are looked at.
  if (menu && !WaitUntil(
                  [&] {
                    const QImage shot = x_.Grab(menu->rect);
                    return shot.size() == menu->rect.size() &&
                           Darkest(shot, ItemRect(shot.size(), 1)) < 80;
                  },
                  kTimeoutMs, 100))
    qWarning("the tray menu was never drawn");
  return menu;
}

bool TestE2eTray::CloseMenu(quint64 menu) {
  x_.Keys({"Escape"});
  return WaitHidden(menu, kTimeoutMs);
}

bool TestE2eTray::ItemEnabled(const WindowInfo& menu, int index) const {
  const QImage shot = x_.Grab(menu.rect);
  if (shot.size() != menu.rect.size()) return false;
  return Darkest(shot, ItemRect(shot.size(), index)) < 80;
}

bool TestE2eTray::DoubleClickTray() {
  const QPoint at = TrayPoint();
  if (at.isNull() || !x_.MoveMouse(at)) return false;
  GapAfterClick();
  const bool ok = x_.Run("xdotool", {"click", "--repeat", "2", "--delay", "80", "1"}).ok();
  MarkClick();
  return ok;
}

// Drags the strip by its image; returns where it ends (null on failure).
QPoint TestE2eTray::MoveStrip(quint64 id, QPoint delta) {
  const auto start = x_.Info(id);
  if (!start) return {};
  const QPoint target = start->rect.topLeft() + delta;
  if (!DragStrip(id, delta)) return {};
  MarkClick();
  const bool there = WaitUntil(
      [&] { return x_.Info(id).value_or(WindowInfo()).rect.topLeft() == target; }, kTimeoutMs);
  return there ? target : QPoint();
}

// A new start whose strip is shown and whose icon is in the tray (QtTest
// checks).
void TestE2eTray::StartWithTrayIcon(quint64* id) {
  QVERIFY(StartInNewFolder());
  const auto strip = WaitForStrip();
  QVERIFY2(strip, qPrintable(Windows() + "\n" + Log()));
  *id = strip->id;
  QVERIFY(WaitUntil([&] { return TrayIcon().has_value(); }, kTimeoutMs));
}

// Minimize to Tray from the strip's menu, and the strip unmapped (QtTest
// checks).
void TestE2eTray::StripIntoTray(quint64 id) {
  QVERIFY(Choose("Minimize to Tray", StripPoint(id, kImage1.center())));
  QVERIFY2(WaitHidden(id, kTimeoutMs), qPrintable(Windows()));
}

// As StartWithTrayIcon(), then the strip moved by delta and into the tray
// (QtTest checks).
void TestE2eTray::StartMovedIntoTray(QPoint delta, quint64* id, QPoint* place) {
  StartWithTrayIcon(id);
  if (QTest::currentTestFailed()) return;
  *place = MoveStrip(*id, delta);
  QVERIFY(!place->isNull());
  StripIntoTray(*id);
}

// Into the tray and back by a double click on the icon (QtTest checks).
void TestE2eTray::IntoTrayAndBack(quint64 id) {
  StripIntoTray(id);
  if (QTest::currentTestFailed()) return;
  QVERIFY(DoubleClickTray());
  QVERIFY2(WaitUntil([&] { return Viewable(id); }, kTimeoutMs), qPrintable(Windows()));
}

// The window manager started (again): the icon enters its tray, the strip
// is shown off the taskbar and goes into the tray and back (QtTest checks;
// noIcon is the message when no icon comes).
void TestE2eTray::IntoNewTray(quint64 id, const char* noIcon) {
  QString error;
  QVERIFY2(x_.StartWindowManager(&error), qPrintable(error));
  QVERIFY2(WaitUntil([&] { return TrayIcon().has_value(); }, kTimeoutMs), noIcon);
  QVERIFY(WaitUntil([&] { return Viewable(id) && Skipped(id); }, kTimeoutMs));
  IntoTrayAndBack(id);
}

void TestE2eTray::trayMenuAndRoundTrip() {
  QVERIFY(StartInNewFolder());
  const auto strip = WaitForStrip();
  QVERIFY2(strip, qPrintable(Windows() + "\n" + Log()));
  const quint64 id = strip->id;
  QVERIFY2(WaitUntil([&] { return TrayIcon().has_value(); }, kTimeoutMs),
           "no 24x24 window of the program in icewm's tray");
  QVERIFY2(WaitUntil([&] { return Skipped(id); }, kTimeoutMs),
           qPrintable(x_.NetWmState(id).join(' ')));
  QVERIFY(!TaskbarButtonShown());
  const QPoint place = MoveStrip(id, QPoint(287, 233));
  QVERIFY2(!place.isNull(), qPrintable(Windows()));

  // At start: "Restore" greyed and "Exit"; a click on "Restore" does nothing.
  auto menu = OpenTrayMenu();
  QVERIFY2(menu, qPrintable(Windows()));
  QVERIFY(!ItemEnabled(*menu, 0));
  QVERIFY(ItemEnabled(*menu, 1));
  QVERIFY(x_.Click(menu->rect.topLeft() + ItemRect(menu->rect.size(), 0).center()));
  MarkClick();
  QTest::qWait(600);
  QVERIFY2(x_.Info(menu->id).value_or(WindowInfo()).viewable, "a greyed item closed the menu");
  QVERIFY(Viewable(id));
  QVERIFY(CloseMenu(menu->id));

  // Minimize to Tray: unmapped, the icon stays, Restore is on.
  StripIntoTray(id);
  if (QTest::currentTestFailed()) return;
  QVERIFY(TrayIcon());
  QCOMPARE(vorn_->state(), QProcess::Running);
  QVERIFY(!TaskbarButtonShown());
  menu = OpenTrayMenu();
  QVERIFY2(menu, qPrintable(Windows()));
  QVERIFY(ItemEnabled(*menu, 0));
  QVERIFY(ItemEnabled(*menu, 1));
  QVERIFY(CloseMenu(menu->id));

  // A double click brings it back where it was, on top, off the taskbar.
  QVERIFY(DoubleClickTray());
  QVERIFY2(WaitUntil([&] { return Viewable(id); }, kTimeoutMs), qPrintable(Windows()));
  QTest::qWait(1200);  // time for the window manager to place it by its own rules
  QCOMPARE(x_.Info(id).value_or(WindowInfo()).rect.topLeft(), place);
  QCOMPARE(x_.OuterRect(id).value_or(QRect()).size(), kCompact);
  QVERIFY2(Skipped(id) && x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE"),
           qPrintable(x_.NetWmState(id).join(' ')));
  QVERIFY(!TaskbarButtonShown());

  // Restore was left on; choosing it restores nothing and greys it.
  menu = OpenTrayMenu();
  QVERIFY(menu);
  QVERIFY(ItemEnabled(*menu, 0));
  QVERIFY(x_.Click(menu->rect.topLeft() + ItemRect(menu->rect.size(), 0).center()));
  MarkClick();
  QVERIFY(WaitHidden(menu->id, kTimeoutMs));
  QVERIFY(Viewable(id));
  QCOMPARE(x_.Info(id).value_or(WindowInfo()).rect.topLeft(), place);
  menu = OpenTrayMenu();
  QVERIFY(menu);
  QVERIFY(!ItemEnabled(*menu, 0));
  QVERIFY(CloseMenu(menu->id));

  // A double click while shown changes nothing.
  QVERIFY(DoubleClickTray());
  QTest::qWait(600);
  QVERIFY(Viewable(id));
  QCOMPARE(x_.Info(id).value_or(WindowInfo()).rect.topLeft(), place);
  menu = OpenTrayMenu();
  QVERIFY(menu);
  QVERIFY(!ItemEnabled(*menu, 0));

  // Exit from the shown state.
  QVERIFY(x_.Click(menu->rect.topLeft() + ItemRect(menu->rect.size(), 1).center()));
  QVERIFY2(XSession::WaitForExit(vorn_, kTimeoutMs), "the program did not end after Exit");
  QCOMPARE(vorn_->exitCode(), 0);
  const Ini ini = ReadIni(IniPath());
  QCOMPARE(ini["Placement"]["Left"], QString::number(place.x()));
  QCOMPARE(ini["Placement"]["Application State"], QString("Normal"));
}

// Whenever the window is shown it is off the taskbar, also after the above
// state was switched off and on again.
void TestE2eTray::offTheTaskbarAcrossStayOnTop() {
  QVERIFY(StartInNewFolder());
  const auto strip = WaitForStrip();
  QVERIFY2(strip, qPrintable(Windows() + "\n" + Log()));
  QVERIFY(WaitUntil([&] { return Skipped(strip->id); }, kTimeoutMs));

  for (const bool above : {false, true}) {
    QVERIFY(Choose("Stay on Top", StripPoint(AnyMainWindow(), kImage1.center())));
    quint64 id = 0;
    QVERIFY2(WaitUntil(
                 [&] {
                   id = AnyMainWindow();
                   return id && Viewable(id) &&
                          x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE") == above;
                 },
                 kTimeoutMs),
             qPrintable(Windows()));
    QTest::qWait(500);  // time for a taskbar button to come back
    QVERIFY2(Skipped(id), qPrintable(Windows()));
    QVERIFY(!TaskbarButtonShown());

    // And after a trip to the tray.
    StripIntoTray(id);
    if (QTest::currentTestFailed()) return;
    QVERIFY(DoubleClickTray());
    QVERIFY2(WaitUntil([&] { return Viewable(AnyMainWindow()); }, kTimeoutMs),
             qPrintable(Windows()));
    id = AnyMainWindow();
    QTest::qWait(500);
    QVERIFY2(Skipped(id), qPrintable(Windows()));
    QCOMPARE(x_.NetWmState(id).contains("_NET_WM_STATE_ABOVE"), above);
    QVERIFY(!TaskbarButtonShown());
  }
}

// Minimized by the window manager (the title bar's button in the full
// view): on the taskbar, Restore greyed; the tray's double click or the
// taskbar button brings it back, off the taskbar again.
void TestE2eTray::minimizedByTheWindowManager() {
  quint64 id = 0;
  StartWithTrayIcon(&id);
  if (QTest::currentTestFailed()) return;
  QVERIFY(Choose("Full View", StripPoint(id, kImage1.center())));
  std::optional<QRect> full;
  QVERIFY2(WaitUntil(
               [&] {
                 full = x_.OuterRect(id);
                 return full && x_.Info(id).value_or(WindowInfo()).rect.width() == 515 &&
                        x_.FrameExtents(id).value(2) > 0;
               },
               kTimeoutMs),
           qPrintable(Windows()));
  QTest::qWait(500);
  full = x_.OuterRect(id);

  for (const QString& back : {QString("tray"), QString("taskbar")}) {
    QVERIFY(x_.Run("xdotool", {"windowminimize", QString::number(id)}).ok());
    QVERIFY2(
        WaitUntil([&] { return x_.WmState(id) == "Iconic" && TaskbarButtonShown(); }, kTimeoutMs),
        qPrintable(Windows()));
    QVERIFY(!Skipped(id));
    auto menu = OpenTrayMenu();
    QVERIFY2(menu, qPrintable(Windows()));
    QVERIFY(!ItemEnabled(*menu, 0));
    QVERIFY(CloseMenu(menu->id));

    if (back == "tray") {
      QVERIFY(DoubleClickTray());
    } else {
      QPoint button;
      const std::vector<TreeNode> nodes = x_.Tree();
      for (const TreeNode& n : nodes)
        if (n.parent >= 0 && nodes[static_cast<size_t>(n.parent)].name == "TaskPane" &&
            x_.Info(n.id).value_or(WindowInfo()).viewable)
          button = n.rect.center();
      QVERIFY(!button.isNull());
      GapAfterClick();
      QVERIFY(x_.Click(button));
    }
    QVERIFY2(WaitUntil([&] { return Viewable(id) && !TaskbarButtonShown(); }, kTimeoutMs),
             qPrintable(back + ": " + Windows()));
    QVERIFY(WaitUntil([&] { return Skipped(id); }, kTimeoutMs));
    QTest::qWait(800);
    QCOMPARE(x_.OuterRect(id).value_or(QRect()), *full);
  }
}

// Exit in the tray's menu while the window is in the tray: the settings
// are written with the program counted as minimized, the icon leaves the
// tray and the program ends.
void TestE2eTray::exitFromTheTray() {
  quint64 id = 0;
  QPoint place;
  StartMovedIntoTray(QPoint(151, 97), &id, &place);
  if (QTest::currentTestFailed()) return;
  const quint64 icon = TrayIcon().value_or(TreeNode()).id;

  const auto menu = OpenTrayMenu();
  QVERIFY2(menu, qPrintable(Windows()));
  QVERIFY(x_.Click(menu->rect.topLeft() + ItemRect(menu->rect.size(), 1).center()));
  QVERIFY2(XSession::WaitForExit(vorn_, kTimeoutMs), "the program did not end after Exit");
  QCOMPARE(vorn_->exitStatus(), QProcess::NormalExit);
  QCOMPARE(vorn_->exitCode(), 0);
  QVERIFY(WaitUntil(
      [&] {
        for (const TreeNode& n : x_.TrayIcons())
          if (n.id == icon) return false;
        return true;
      },
      kTimeoutMs));

  VerifySettingsAfterExit(place, "Minimized");
}

// The tray goes away (here with the window manager) while the window is
// in it: the window comes back where it was. With a tray again, the icon
// is embedded anew and the window goes into it and back as before.
void TestE2eTray::trayGoesAway() {
  quint64 id = 0;
  QPoint place;
  StartMovedIntoTray(QPoint(205, 188), &id, &place);
  if (QTest::currentTestFailed()) return;

  x_.StopWindowManager();
  QVERIFY2(WaitUntil([&] { return x_.Info(id).value_or(WindowInfo()).viewable; }, kTimeoutMs),
           qPrintable("the window stayed hidden without a tray; " + Windows()));
  QCOMPARE(x_.Info(id).value_or(WindowInfo()).rect.topLeft(), place);
  QCOMPARE(x_.Info(id).value_or(WindowInfo()).rect.size(), kCompact);
  QCOMPARE(vorn_->state(), QProcess::Running);

  IntoNewTray(id, "the icon did not come back into the new tray");
  if (QTest::currentTestFailed()) return;
  QVERIFY(WaitUntil([&] { return Skipped(id); }, kTimeoutMs));
}

// Started before there is a tray: the program runs, and its icon enters
// the tray once one appears.
void TestE2eTray::trayAfterStart() {
  x_.StopWindowManager();
  QVERIFY(StartInNewFolder());
  quint64 id = 0;
  QVERIFY2(WaitUntil(
               [&] {
                 id = AnyMainWindow();
                 return id && x_.Info(id).value_or(WindowInfo()).viewable;
               },
               kTimeoutMs),
           qPrintable(Windows() + "\n" + Log()));
  QVERIFY(!TrayIcon());
  IntoNewTray(id, "no icon in the tray that came after the program");
}

// The About box over the strip, the icon in the tray; Return presses OK,
// which closes the box and gives the main window the focus.
void TestE2eTray::aboutBox() {
  quint64 id = 0;
  StartWithTrayIcon(&id);
  if (QTest::currentTestFailed()) return;
  QVERIFY(!MoveStrip(id, QPoint(380, 150)).isNull());

  QVERIFY(Choose("About", StripPoint(id, kImage1.center())));
  quint64 box = 0;
  QVERIFY2(WaitUntil(
               [&] {
                 for (quint64 w : x_.SearchByPid(vorn_->processId())) {
                   const auto info = x_.Info(w);
                   if (info && info->viewable && !info->overrideRedirect && info->name == "About")
                     box = w;
                 }
                 return box != 0;
               },
               kTimeoutMs),
           qPrintable(Windows()));
  QVERIFY2(WaitUntil([&] { return Skipped(box); }, kTimeoutMs), "the About box is on the taskbar");
  QTest::qWait(800);  // placed and drawn
  if (!shotDir_.isEmpty()) {
    QDir().mkpath(shotDir_);
    const QString path = QDir(shotDir_).filePath("tray-and-about.png");
    x_.MoveMouse({640, 10});
    QTest::qWait(200);
    if (!x_.ScreenshotRoot(path)) qWarning("screenshot %s failed", qPrintable(path));
  }

  QVERIFY(x_.Keys({"Return"}));
  QVERIFY2(WaitHidden(box, kTimeoutMs), "Return left the About box open");
  QVERIFY(Viewable(id));
  QVERIFY2(
      WaitUntil([&] { return x_.RootPropertyWindow("_NET_ACTIVE_WINDOW") == id; }, kTimeoutMs),
      qPrintable(QString("active: 0x%1").arg(x_.RootPropertyWindow("_NET_ACTIVE_WINDOW"), 0, 16)));
  QVERIFY(Skipped(id));
  QCOMPARE(vorn_->state(), QProcess::Running);
}

// The session ends (logout, kill, a closed terminal): the program closes
// as by Exit, writes its settings, leaves the tray and ends with status 0;
// the next start opens where it was.
void TestE2eTray::endOfSession_data() {
  QTest::addColumn<QList<int>>("sent");
  QTest::addColumn<QString>("where");  // shown, tray, about (the About box open)
  QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << "shown";
  QTest::newRow("SIGINT") << QList<int>{SIGINT} << "shown";
  QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << "shown";
  QTest::newRow("SIGTERM twice") << QList<int>{SIGTERM, SIGTERM} << "shown";
  QTest::newRow("SIGTERM in the tray") << QList<int>{SIGTERM} << "tray";
  QTest::newRow("SIGTERM with the About box open") << QList<int>{SIGTERM} << "about";
  // The window manager's last move still unread by the program when the
  // signal comes (the program is stopped for the move and the signal).
  QTest::newRow("SIGTERM right after a move") << QList<int>{SIGTERM} << "unseen move";
}

void TestE2eTray::endOfSession() {
  QFETCH(QList<int>, sent);
  QFETCH(QString, where);
  const bool inTray = where == "tray";
  quint64 id = 0;
  StartWithTrayIcon(&id);
  if (QTest::currentTestFailed()) return;
  const QPoint place = MoveStrip(id, QPoint(233, 171));
  QVERIFY(!place.isNull());
  if (inTray) StripIntoTray(id);
  if (where == "about") {
    QVERIFY(Choose("About", StripPoint(id, kImage1.center())));
    QVERIFY2(WaitUntil(
                 [&] {
                   for (quint64 w : x_.SearchByPid(vorn_->processId()))
                     if (x_.Info(w).value_or(WindowInfo()).name == "About") return true;
                   return false;
                 },
                 kTimeoutMs),
             qPrintable(Windows()));
  }
  if (QTest::currentTestFailed()) return;
  const quint64 icon = TrayIcon().value_or(TreeNode()).id;
  QVERIFY(icon);

  QPoint expected = place;
  const auto pid = static_cast<pid_t>(vorn_->processId());
  if (where == "unseen move") {
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    expected = place + QPoint(-97, 64);
    const QList<int> e = x_.FrameExtents(id);
    const QPoint outer = expected - QPoint(e.value(0), e.value(2));
    QVERIFY(x_.Run("xdotool", {"windowmove", QString::number(id), QString::number(outer.x()),
                               QString::number(outer.y())})
                .ok());
    const bool moved = WaitUntil(
        [&] { return x_.Info(id).value_or(WindowInfo()).rect.topLeft() == expected; }, kTimeoutMs);
    if (!moved) ::kill(pid, SIGCONT);
    QVERIFY2(moved, qPrintable(Windows()));
  }
  for (int s : sent) QCOMPARE(::kill(pid, s), 0);
  if (where == "unseen move") QCOMPARE(::kill(pid, SIGCONT), 0);
  QVERIFY2(XSession::WaitForExit(vorn_, kTimeoutMs), "the program did not end");
  QCOMPARE(vorn_->exitStatus(), QProcess::NormalExit);
  QCOMPARE(vorn_->exitCode(), 0);
  VerifySettingsAfterExit(expected, inTray ? "Minimized" : "Normal");
  if (QTest::currentTestFailed()) return;
  for (const TreeNode& n : x_.TrayIcons()) QVERIFY2(n.id != icon, "the icon stayed in the tray");

  QVERIFY(StartVorn());
  const auto strip = WaitForStrip();
  QVERIFY2(strip, qPrintable(Windows() + "\n" + Log()));
  QTest::qWait(500);  // placed by its own rules
  QCOMPARE(x_.Info(strip->id).value_or(WindowInfo()).rect.topLeft(), expected);
}

VORN_XSESSION_TEST_MAIN(TestE2eTray)
#include "test_e2e_tray.moc"
