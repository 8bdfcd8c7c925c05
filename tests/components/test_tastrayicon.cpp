// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

#include "components/tastrayicon.h"
#include "support/scoped_overrides.h"

using vorn::TASTrayIcon;
using vorn::test::ScopedTrayHostProbe;
using vorn::test::ScopedTrayPath;

Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

namespace {

// No session bus, whatever the developer's desktop has: a D-Bus icon here
// has no host.
[[maybe_unused]] const bool kNoSessionBus = qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");

QIcon SomeIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::red);
  return QIcon(pm);
}

// A window that notes, when it handles its own showing, how many times the
// taskbar hook had run by then.
class Owner : public QWidget {
 public:
  const QStringList* calls = nullptr;
  QList<qsizetype> callsAtShow;

 protected:
  void showEvent(QShowEvent* e) override {
    callsAtShow.append(calls ? calls->size() : -1);
    QWidget::showEvent(e);
  }
};

}  // namespace

class TestTASTrayIcon : public QObject {
  Q_OBJECT

 private slots:
  void tooltip_data();
  void tooltip();
  void doubleClick_data();
  void doubleClick();
  void menuGoneBeforeIcon();
  void shownFromLoadedOn_data();
  void shownFromLoadedOn();
  void goesWithOwner();
  void hideForm_data();
  void hideForm();
  void hookRunsBeforeOwnerShows();
  void inTray_data();
  void inTray();
  void trayHostComesAndGoes();
};

void TestTASTrayIcon::tooltip_data() {
  QTest::addColumn<QString>("hint");
  QTest::addColumn<QString>("tooltip");

  const QString program = QStringLiteral("VORN - Double Click to Restore - Right Click for Menu");
  const QString seventy = QString(70, QLatin1Char('x'));
  QTest::newRow("the program's 53 characters, whole") << program << program;
  QTest::newRow("63 characters, whole")
      << QString(63, QLatin1Char('a')) << QString(63, QLatin1Char('a'));
  QTest::newRow("64 cut to 63") << QString(64, QLatin1Char('a')) << QString(63, QLatin1Char('a'));
  QTest::newRow("70 cut to 63") << seventy << seventy.left(63);
  QTest::newRow("text after | dropped") << program + "|long hint for the status bar" << program;
  QTest::newRow("only the first | counts") << "a|b|c"
                                           << "a";
  QTest::newRow("| first") << "|after"
                           << "";
  QTest::newRow("| beyond 63 still cut") << seventy + "|tail" << seventy.left(63);
  QTest::newRow("empty") << ""
                         << "";
  // A character outside the BMP at 63..64 is not split in half.
  QTest::newRow("no half character")
      << QString(62, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + "bc"
      << QString(62, QLatin1Char('a'));
}

void TestTASTrayIcon::tooltip() {
  QFETCH(QString, hint);
  QFETCH(QString, tooltip);

  TASTrayIcon tray;
  tray.SetHint(hint);
  QCOMPARE(tray.Hint(), hint);
  QCOMPARE(tray.toolTip(), tooltip);
  QCOMPARE(TASTrayIcon::TooltipOf(hint), tooltip);
}

void TestTASTrayIcon::doubleClick_data() {
  QTest::addColumn<bool>("dbus");
  QTest::addColumn<QString>("menu");  // none, plain, default, default-disabled
  QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
  QTest::addColumn<int>("dblClicks");
  QTest::addColumn<int>("defaultTriggered");

  using R = QSystemTrayIcon;
  QTest::newRow("no menu, double click") << false << "none" << R::DoubleClick << 1 << 0;
  QTest::newRow("menu without default") << false << "plain" << R::DoubleClick << 1 << 0;
  QTest::newRow("enabled default item is clicked")
      << false << "default" << R::DoubleClick << 0 << 1;
  QTest::newRow("disabled default item: OnDblClick")
      << false << "default-disabled" << R::DoubleClick << 1 << 0;
  QTest::newRow("single click does nothing") << false << "plain" << R::Trigger << 0 << 0;
  QTest::newRow("single click, with default") << false << "default" << R::Trigger << 0 << 0;
  QTest::newRow("right click does nothing more") << false << "default" << R::Context << 0 << 0;
  QTest::newRow("middle click does nothing") << false << "plain" << R::MiddleClick << 0 << 0;
  // A D-Bus host's left click (Activate) comes as Trigger alone.
  QTest::newRow("D-Bus: a click is the double click") << true << "plain" << R::Trigger << 1 << 0;
  QTest::newRow("D-Bus: no menu") << true << "none" << R::Trigger << 1 << 0;
  QTest::newRow("D-Bus: enabled default item is clicked")
      << true << "default" << R::Trigger << 0 << 1;
  QTest::newRow("D-Bus: disabled default item: OnDblClick")
      << true << "default-disabled" << R::Trigger << 1 << 0;
  QTest::newRow("D-Bus: middle click does nothing") << true << "plain" << R::MiddleClick << 0 << 0;
  QTest::newRow("D-Bus: right click does nothing") << true << "default" << R::Context << 0 << 0;
}

void TestTASTrayIcon::doubleClick() {
  QFETCH(bool, dbus);
  QFETCH(QString, menu);
  QFETCH(QSystemTrayIcon::ActivationReason, reason);
  QFETCH(int, dblClicks);
  QFETCH(int, defaultTriggered);

  using Path = TASTrayIcon::TrayPath;
  const ScopedTrayPath path(dbus ? Path::DBus : Path::XEmbed);

  QMenu popup;
  QAction* restore = popup.addAction(QStringLiteral("Restore"));
  QAction* exit = popup.addAction(QStringLiteral("Exit"));
  QSignalSpy restoreSpy(restore, &QAction::triggered);
  QSignalSpy exitSpy(exit, &QAction::triggered);
  if (menu.startsWith(QLatin1String("default"))) popup.setDefaultAction(exit);
  if (menu == QLatin1String("default-disabled")) exit->setEnabled(false);

  TASTrayIcon tray;
  if (menu != QLatin1String("none")) tray.SetPopupMenu(&popup);
  QSignalSpy dbl(&tray, &TASTrayIcon::OnDblClick);
  QCOMPARE(tray.Path(), dbus ? Path::DBus : Path::XEmbed);
  // As an XEmbed tray reports it: a double click comes as Trigger, then
  // DoubleClick.
  if (reason == QSystemTrayIcon::DoubleClick) emit tray.activated(QSystemTrayIcon::Trigger);
  emit tray.activated(reason);
  QCOMPARE(dbl.count(), dblClicks);
  QCOMPARE(exitSpy.count(), defaultTriggered);
  QCOMPARE(restoreSpy.count(), 0);
}

void TestTASTrayIcon::menuGoneBeforeIcon() {
  TASTrayIcon tray;
  auto* popup = new QMenu;
  popup->setDefaultAction(popup->addAction(QStringLiteral("Exit")));
  tray.SetPopupMenu(popup);
  QCOMPARE(tray.PopupMenu(), popup);
  QCOMPARE(tray.contextMenu(), popup);
  delete popup;
  QCOMPARE(tray.PopupMenu(), nullptr);
  QSignalSpy dbl(&tray, &TASTrayIcon::OnDblClick);
  tray.HandleActivation(QSystemTrayIcon::DoubleClick);
  QCOMPARE(dbl.count(), 1);
}

void TestTASTrayIcon::shownFromLoadedOn_data() {
  QTest::addColumn<bool>("activeAtLoad");
  QTest::addColumn<bool>("visibleAfterLoad");

  QTest::newRow("active") << true << true;
  QTest::newRow("not active") << false << false;
}

void TestTASTrayIcon::shownFromLoadedOn() {
  QFETCH(bool, activeAtLoad);
  QFETCH(bool, visibleAfterLoad);

  // Offscreen there is no tray host: everything must work all the same,
  // and the icon is simply waiting for one.
  QWidget owner;
  auto* tray = new TASTrayIcon(&owner);
  tray->setIcon(SomeIcon());
  tray->SetHint(QStringLiteral("VORN - Double Click to Restore - Right Click for Menu"));
  tray->SetActive(activeAtLoad);
  QVERIFY(!tray->isVisible());  // nothing before the end of loading
  tray->Loaded();
  QVERIFY(tray->IsLoaded());
  QCOMPARE(tray->isVisible(), visibleAfterLoad);
  tray->SetActive(!activeAtLoad);
  QCOMPARE(tray->isVisible(), !visibleAfterLoad);
  tray->SetActive(activeAtLoad);
  QCOMPARE(tray->isVisible(), visibleAfterLoad);
  // A new icon or hint while shown changes the entry, not its presence.
  tray->setIcon(QIcon());
  tray->setIcon(SomeIcon());
  tray->SetHint(QStringLiteral("other"));
  QCOMPARE(tray->isVisible(), visibleAfterLoad);
  QCOMPARE(tray->toolTip(), QStringLiteral("other"));
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    tray->HandleActivation(QSystemTrayIcon::DoubleClick);
  }
}

void TestTASTrayIcon::goesWithOwner() {
  auto* owner = new QWidget;
  QPointer<TASTrayIcon> tray = new TASTrayIcon(owner);
  int calls = 0;
  tray->SetHideFormHook([&calls](bool) { ++calls; });
  tray->setIcon(SomeIcon());
  tray->Loaded();
  QCOMPARE(calls, 1);
  owner->show();
  QCOMPARE(calls, 2);
  delete owner;
  QVERIFY(tray.isNull());
  QCOMPARE(calls, 2);  // going away leaves the taskbar entry alone
}

void TestTASTrayIcon::hideForm_data() {
  // Steps on the owner and the component and, for each, what the hook was
  // last told during it: 1 = keep off the taskbar, 0 = show on it, - = not
  // called.
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QString>("told");

  QTest::newRow("loaded, then shown") << QStringList{"load", "show"} << "1 1";
  QTest::newRow("every showing") << QStringList{"load", "show", "hide", "show"} << "1 1 - 1";
  QTest::newRow("HideForm off at once") << QStringList{"load", "hideform0"} << "1 0";
  QTest::newRow("same value: nothing") << QStringList{"load", "hideform1", "hideform1"} << "1 - -";
  QTest::newRow("off, then shown") << QStringList{"load", "hideform0", "show"} << "1 0 0";
  QTest::newRow("off and on again") << QStringList{"load", "hideform0", "hideform1"} << "1 0 1";
  QTest::newRow("before loading") << QStringList{"hideform0", "load"} << "0 0";
  // Minimized from the title bar it must show on the taskbar, or nothing
  // but the tray could bring it back; back to normal it leaves again.
  QTest::newRow("minimized and back")
      << QStringList{"load", "show", "minimize", "normal"} << "1 1 0 1";
  QTest::newRow("shown minimized") << QStringList{"load", "minimize"} << "1 0";
  QTest::newRow("minimized, HideForm off")
      << QStringList{"load", "hideform0", "show", "minimize", "normal"} << "1 0 0 0 0";
  QTest::newRow("HideForm on while minimized")
      << QStringList{"load", "hideform0", "show", "minimize", "hideform1", "normal"}
      << "1 0 0 0 0 1";
  // Told again once the window is on screen (an X window manager reads the
  // state at mapping, but only takes a change by message after it), not on
  // every later expose.
  QTest::newRow("told again once on screen")
      << QStringList{"load", "show", "exposed", "repaint"} << "1 1 1 -";
  QTest::newRow("native window made anew")
      << QStringList{"load", "show", "exposed", "winid", "exposed"} << "1 1 1 1 -";
  QTest::newRow("made anew while hidden: nothing")
      << QStringList{"load", "show", "exposed", "hide", "winid"} << "1 1 1 - -";
  QTest::newRow("made anew, HideForm off")
      << QStringList{"load", "hideform0", "show", "exposed", "winid"} << "1 0 0 0 0";
}

void TestTASTrayIcon::hideForm() {
  QFETCH(QStringList, steps);
  QFETCH(QString, told);

  QWidget owner;
  owner.resize(200, 50);
  auto* tray = new TASTrayIcon(&owner);
  tray->setIcon(SomeIcon());
  QVERIFY(tray->HideForm());
  QString last;
  tray->SetHideFormHook([&last](bool skip) { last = skip ? "1" : "0"; });
  QStringList seen;
  for (const QString& step : steps) {
    last = "-";
    if (step == "load")
      tray->Loaded();
    else if (step == "show")
      owner.show();
    else if (step == "hide")
      owner.hide();
    else if (step == "minimize")
      owner.showMinimized();
    else if (step == "normal")
      owner.showNormal();
    else if (step == "hideform0")
      tray->SetHideForm(false);
    else if (step == "hideform1")
      tray->SetHideForm(true);
    else if (step == "exposed") {
      QVERIFY(QTest::qWaitForWindowExposed(&owner));
      QTest::qWait(20);
    } else if (step == "repaint") {
      owner.resize(owner.width() + 10, owner.height());
      owner.repaint();
      QTest::qWait(20);
    } else if (step == "winid") {
      QEvent changed(QEvent::WinIdChange);
      QCoreApplication::sendEvent(&owner, &changed);
    } else
      QFAIL(qPrintable("unknown step " + step));
    seen.append(last);
  }
  QCOMPARE(seen.join(' '), told);
}

void TestTASTrayIcon::hookRunsBeforeOwnerShows() {
  Owner owner;
  auto* tray = new TASTrayIcon(&owner);
  tray->setIcon(SomeIcon());
  QStringList seen;
  owner.calls = &seen;
  tray->SetHideFormHook([&seen](bool skip) { seen.append(skip ? "1" : "0"); });
  tray->Loaded();
  owner.show();
  owner.hide();
  owner.show();
  // The taskbar state is settled before the window handles its own showing.
  QCOMPARE(owner.callsAtShow, (QList<qsizetype>{2, 3}));
}

void TestTASTrayIcon::inTray_data() {
  QTest::addColumn<bool>("host");
  QTest::addColumn<bool>("active");
  QTest::addColumn<bool>("loaded");
  QTest::addColumn<bool>("inTray");

  QTest::addColumn<bool>("dbus");

  QTest::newRow("host, shown") << true << true << true << true << false;
  QTest::newRow("no host: the owner must not hide") << false << true << true << false << false;
  QTest::newRow("host, not active") << true << false << true << false << false;
  QTest::newRow("host, not loaded yet") << true << true << false << false << false;
  // A D-Bus icon never moves into an XEmbed tray; with no D-Bus host (no
  // session bus here) it is in no tray.
  QTest::newRow("D-Bus icon: an XEmbed tray does not count")
      << true << true << true << false << true;
}

void TestTASTrayIcon::inTray() {
  QFETCH(bool, host);
  QFETCH(bool, active);
  QFETCH(bool, loaded);
  QFETCH(bool, inTray);
  QFETCH(bool, dbus);

  std::optional<ScopedTrayHostProbe> probe(std::in_place, [host] { return host; });
  std::unique_ptr<TASTrayIcon> made;
  {
    const ScopedTrayPath path(dbus ? TASTrayIcon::TrayPath::DBus : TASTrayIcon::TrayPath::XEmbed);
    made = std::make_unique<TASTrayIcon>();
  }
  TASTrayIcon& tray = *made;
  tray.setIcon(SomeIcon());
  tray.SetActive(active);
  if (loaded) tray.Loaded();
  QCOMPARE(tray.InTray(), inTray);
  probe.reset();
  // The real check: offscreen there is never a tray.
  QCOMPARE(tray.InTray(), !dbus && tray.isVisible() && QSystemTrayIcon::isSystemTrayAvailable());
}

void TestTASTrayIcon::trayHostComesAndGoes() {
  bool host = false;
  const ScopedTrayHostProbe probe([&host] { return host; });
  TASTrayIcon tray;
  tray.setIcon(SomeIcon());
  tray.Loaded();
  QSignalSpy changed(&tray, &TASTrayIcon::InTrayChanged);
  QVERIFY(!tray.InTray());
  host = true;  // a tray host starts
  QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
  QCOMPARE(changed.at(0).at(0).toBool(), true);
  tray.SetActive(false);  // told at once
  QCOMPARE(changed.count(), 2);
  QCOMPARE(changed.at(1).at(0).toBool(), false);
  tray.SetActive(true);
  QCOMPARE(changed.count(), 3);
  host = false;  // and goes away
  QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 4, 5000);
  QCOMPARE(changed.at(3).at(0).toBool(), false);
}

QTEST_MAIN(TestTASTrayIcon)
#include "test_tastrayicon.moc"
