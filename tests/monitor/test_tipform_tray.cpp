// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with its tray icon: into the tray and back, the three
// states and their transitions, Exit from each, the paths without a tray,
// and the About box as the program block wires it.
//
// Offscreen there is no tray host; the icon's probe stands in for one.

#include <QSignalSpy>
#include <QSystemTrayIcon>

#include "about/taboutbox.h"
#include "app/app_setup.h"
#include "components/tastrayicon.h"
#include "monitor/test_tipform_fixture.h"
#include "support/scoped_overrides.h"

using namespace vorn;
using namespace vorn::test;

namespace {

const QPoint kPlace(200, 150);

// One step as the user makes it.
void Step(TIPForm* f, const QString& step, bool& host) {
  if (step == "tray") {
    f->MinimizetoTray1->trigger();  // the context menu's item
  } else if (step == "restore") {
    f->Restore1->trigger();  // the tray menu's item; nothing while greyed
  } else if (step == "dbl") {
    f->ASTrayIcon1->HandleActivation(QSystemTrayIcon::Trigger);
    f->ASTrayIcon1->HandleActivation(QSystemTrayIcon::DoubleClick);
  } else if (step == "full") {
    f->AdapterView1->trigger();
  } else if (step == "minimize") {
    f->showMinimized();  // the title bar's button
  } else if (step == "nohost") {
    host = false;
  } else if (step == "host") {
    host = true;
  } else {
    QFAIL(qPrintable("unknown step " + step));
  }
  QCoreApplication::processEvents();
}

QString State(const TIPForm* f) {
  if (!f->isVisible()) return f->InTray() ? "tray" : "hidden, not in the tray";
  if (f->InTray()) return "visible but in the tray";
  return f->isMinimized() ? "minimized" : "shown";
}

}  // namespace

class TestTIPFormTray : public QObject {
  Q_OBJECT

  bool host_ = true;
  // Every case runs with a tray host it can start and stop.
  ScopedTrayHostProbe probe_{[this] { return host_; }};

 private slots:
  void initTestCase() { InitApp(); }
  void init() { host_ = true; }

  void trayIconAndMenu() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    TASTrayIcon* t = f->ASTrayIcon1;
    QVERIFY(t);
    QVERIFY(t->IsLoaded());
    QVERIFY(t->isVisible());
    QVERIFY(t->InTray());
    QCOMPARE(t->toolTip(), QString("VORN - Double Click to Restore - Right Click for Menu"));
    QVERIFY(!t->Icon().isNull());
    QCOMPARE(t->PopupMenu(), f->PopupMenu2);
    QCOMPARE(t->contextMenu(), f->PopupMenu2);
    const QList<QAction*> items = f->PopupMenu2->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0], f->Restore1);
    QCOMPARE(items[1], f->Exit2);
    QCOMPARE(f->Restore1->text(), QString("Restore"));
    QCOMPARE(f->Exit2->text(), QString("Exit"));
    QVERIFY(!f->Restore1->isEnabled());
    QVERIFY(f->Exit2->isEnabled());
    // No default item: a double click always reaches the window's handler.
    QVERIFY(!f->PopupMenu2->defaultAction());
    // The icon goes with the window.
    QPointer<TASTrayIcon> icon(t);
    delete fx.form.data();
    QVERIFY(icon.isNull());
  }

  // Each row starts shown in the compact view at kPlace, on top and
  // monitoring, then makes its steps.
  void transitions_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("restoreOn");

    QTest::newRow("shown: double click does nothing") << "dbl"
                                                      << "shown" << false;
    QTest::newRow("shown: Restore greyed, does nothing") << "restore"
                                                         << "shown" << false;
    QTest::newRow("shown -> in tray") << "tray"
                                      << "tray" << true;
    QTest::newRow("in tray -> shown by Restore") << "tray restore"
                                                 << "shown" << false;
    QTest::newRow("in tray -> Restore left on by double click") << "tray dbl"
                                                                << "shown" << true;
    QTest::newRow("Restore left on -> shown by Restore") << "tray dbl restore"
                                                         << "shown" << false;
    QTest::newRow("Restore left on: double click does nothing") << "tray dbl dbl"
                                                                << "shown" << true;
    QTest::newRow("Restore left on -> in tray") << "tray dbl tray"
                                                << "tray" << true;
    QTest::newRow("full view into the tray and back") << "full tray restore"
                                                      << "shown" << false;
    QTest::newRow("full view, double click back") << "full tray dbl"
                                                  << "shown" << true;
    QTest::newRow("title bar minimize: Restore stays greyed") << "full minimize"
                                                              << "minimized" << false;
    QTest::newRow("title bar minimize, greyed Restore does nothing") << "full minimize restore"
                                                                     << "minimized" << false;
    QTest::newRow("title bar minimize, double click back") << "full minimize dbl"
                                                           << "shown" << false;
    QTest::newRow("Restore left on, minimized, Restore brings it back")
        << "tray dbl full minimize restore"
        << "shown" << false;
    QTest::newRow("no tray host: minimized, never hidden") << "nohost tray"
                                                           << "minimized" << false;
    QTest::newRow("no tray host: Restore left on stays on") << "tray dbl nohost tray"
                                                            << "minimized" << true;
    QTest::newRow("no tray host: Restore brings the minimized window back")
        << "tray dbl nohost tray restore"
        << "shown" << false;
    QTest::newRow("tray host back: into the tray again") << "nohost host tray"
                                                         << "tray" << true;
  }
  void transitions() {
    QFETCH(QString, steps);
    QFETCH(QString, state);
    QFETCH(bool, restoreOn);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->SetLeft(kPlace.x());
    f->SetTop(kPlace.y());
    const bool full = steps.contains("full");
    for (const QString& s : steps.split(' ')) {
      Step(f, s, host_);
      if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(State(f), state);
    QCOMPARE(f->Restore1->isEnabled(), restoreOn);
    QVERIFY(f->Exit2->isEnabled());
    // Neither the tray nor a restore touches the view, the place, the above
    // state or the monitoring.
    QCOMPARE(f->TitleBarShown(), full);
    QCOMPARE(f->AdapterView1->isChecked(), full);
    QCOMPARE(QPoint(f->Left(), f->Top()), kPlace);
    if (!full) QCOMPARE(QSize(f->Width(), f->Height()), QSize(412, 46));
    QVERIFY(f->StaysOnTop());
    QVERIFY(f->cbOnTop->isChecked());
    QCOMPARE(Flags(f), kMonitoring);
    QVERIFY(fx.errors.messages.isEmpty());
  }

  // The figures keep changing while the window is in the tray.
  void ticksInTheTray() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->MinimizetoTray1->trigger();
    QVERIFY(!f->isVisible());
    QCOMPARE(f->Cell(3, 2), std::string("0"));
    fx.Traffic(1, 125000, 0);
    Tick(f);
    QCOMPARE(f->Cell(3, 2), std::string("1000"));
    QCOMPARE(Flags(f), kMonitoring);
  }

  // Exit in the tray's menu from each state closes the window like the
  // context menu's Exit: the settings are written, the icon goes, the
  // program is told to end.
  void exitFromEachState_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("formState");
    QTest::addColumn<QString>("appState");

    QTest::newRow("shown") << ""
                           << "Normal"
                           << "Normal";
    QTest::newRow("in tray") << "tray"
                             << "Normal"
                             << "Minimized";
    QTest::newRow("in tray from the full view") << "full tray"
                                                << "Normal"
                                                << "Minimized";
    QTest::newRow("Restore left on") << "tray dbl"
                                     << "Normal"
                                     << "Normal";
    QTest::newRow("back by Restore") << "tray restore"
                                     << "Normal"
                                     << "Normal";
    QTest::newRow("minimized by the title bar") << "full minimize"
                                                << "Minimized"
                                                << "Minimized";
    QTest::newRow("no tray host, minimized") << "nohost tray"
                                             << "Minimized"
                                             << "Minimized";
  }
  void exitFromEachState() {
    QFETCH(QString, steps);
    QFETCH(QString, formState);
    QFETCH(QString, appState);
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=2\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->SetLeft(kPlace.x());
    f->SetTop(kPlace.y());
    for (const QString& s : steps.split(' ', Qt::SkipEmptyParts)) {
      Step(f, s, host_);
      if (QTest::currentTestFailed()) return;
    }
    const QSize outer(f->Width(), f->Height());
    QSignalSpy closed(f, &TIPForm::Closed);
    f->Exit2->trigger();
    QCOMPARE(closed.size(), 1);
    QVERIFY(fx.ClosedAndKept());
    QVERIFY(fx.errors.messages.isEmpty());
    // All eight keys; the normal rectangle even from the tray.
    QCOMPARE(fx.Ini("General", "NIC"), std::string("2"));
    QCOMPARE(fx.Ini("General", "StayOnTop"), std::string("1"));
    QCOMPARE(fx.Ini("Placement", "Left"), std::to_string(kPlace.x()));
    QCOMPARE(fx.Ini("Placement", "Top"), std::to_string(kPlace.y()));
    QCOMPARE(fx.Ini("Placement", "Right"), std::to_string(kPlace.x() + outer.width()));
    QCOMPARE(fx.Ini("Placement", "Bottom"), std::to_string(kPlace.y() + outer.height()));
    QCOMPARE(QString::fromStdString(fx.Ini("Placement", "Form State")), formState);
    QCOMPARE(QString::fromStdString(fx.Ini("Placement", "Application State")), appState);
  }

  // Exit works while the settings cannot be written: the error is shown
  // and the window still closes, also from the tray.
  void exitFromTrayWithRefusedWrite() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->MinimizetoTray1->trigger();
    fx.RefuseWrites();
    QSignalSpy closed(f, &TIPForm::Closed);
    f->Exit2->trigger();
    QCOMPARE(closed.size(), 1);
    QVERIFY(fx.ClosedAndKept());
    QCOMPARE(fx.errors.messages, QStringList{fx.Refused()});
  }

  // The tray host goes away while the window is in it: the window comes
  // back as it was, and from then on Minimize to Tray minimizes. While
  // monitoring runs its ticks check the tray, while frozen the icon does.
  void trayHostVanishes_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<bool>("frozen");
    QTest::newRow("compact") << "compact" << false;
    QTest::newRow("full") << "full" << false;
    QTest::newRow("compact, frozen") << "compact" << true;
    QTest::newRow("frozen and started again") << "compact" << true;
  }
  void trayHostVanishes() {
    QFETCH(QString, view);
    QFETCH(bool, frozen);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->SetLeft(kPlace.x());
    f->SetTop(kPlace.y());
    if (view == "full") f->AdapterView1->trigger();
    if (frozen) f->Freeze1->trigger();
    if (QString(QTest::currentDataTag()) == "frozen and started again") {
      f->Start1->trigger();
      QVERIFY(Settle(f));
      frozen = false;
    }
    const QSize outer(f->Width(), f->Height());
    f->MinimizetoTray1->trigger();
    QCOMPARE(State(f), QString("tray"));
    host_ = false;
    // The icon checks for its host once a second.
    QTRY_VERIFY_WITH_TIMEOUT(f->isVisible(), 3000);
    QCOMPARE(State(f), QString("shown"));
    QVERIFY(!f->Restore1->isEnabled());
    QCOMPARE(QPoint(f->Left(), f->Top()), kPlace);
    QCOMPARE(QSize(f->Width(), f->Height()), outer);
    QCOMPARE(f->TitleBarShown(), view == "full");
    QVERIFY(f->StaysOnTop());
    QCOMPARE(Flags(f), frozen ? kFrozen : kMonitoring);

    f->MinimizetoTray1->trigger();
    QCOMPARE(State(f), QString("minimized"));
    // The host coming back while the window is shown changes nothing.
    f->showNormal();
    host_ = true;
    QTest::qWait(1300);
    QCOMPARE(State(f), QString("shown"));
    f->MinimizetoTray1->trigger();
    QCOMPARE(State(f), QString("tray"));
    QVERIFY(fx.errors.messages.isEmpty());
  }

  // The program block's windows: About shows the box modally while the
  // figures keep changing; Enter presses OK, which brings the main window
  // to the front and closes the box.
  void aboutFromTheMainWindow_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("Return") << "Return";
    QTest::newRow("click OK") << "click";
  }
  void aboutFromTheMainWindow() {
    QFETCH(QString, key);
    FormFixture fx;
    TIPForm* f = CreateProgramWindows(*qApp);
    fx.form = f;
    QVERIFY(AboutBox);
    QVERIFY(!AboutBox->isVisible());
    // OK brings back this window.
    QCOMPARE(AboutBox->MainWindow(), static_cast<QWidget*>(f));
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));

    bool modal = false, okHadFocus = false;
    std::string before, during;
    QTimer::singleShot(0, AboutBox, [&] {
      QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == AboutBox, 5000);
      modal = true;
      // The box's own focus; offscreen the platform may leave the main
      // window active (the real desktop is checked end to end).
      okHadFocus = AboutBox->focusWidget() == AboutBox->OKButton;
      // The next tick, made by the window's own timer inside the box's
      // modal loop, shows new traffic.
      before = f->Cell(3, 2);
      fx.Traffic(1, 250000, 0);
      QTRY_VERIFY_WITH_TIMEOUT(f->Cell(3, 2) != before, 3000);
      during = f->Cell(3, 2);
      if (key == "click")
        QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton);
      else
        QTest::keyClick(AboutBox->focusWidget(), key == "Enter" ? Qt::Key_Enter : Qt::Key_Return);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&watchdog, &QTimer::timeout, AboutBox, [&] {
      timedOut = true;
      AboutBox->done(0);
    });
    watchdog.start(15000);
    f->About1->trigger();  // returns when the box has closed
    QVERIFY(!timedOut);
    QVERIFY(modal);
    QVERIFY(okHadFocus);
    QCOMPARE(before, std::string("0"));
    QCOMPARE(during, std::string("2000"));
    QVERIFY(!AboutBox->isVisible());
    QVERIFY(f->isVisible());
    QCOMPARE(Flags(f), kMonitoring);
    // The box outlives its showing and is freed on its own, not with the
    // main window.
    QPointer<TAboutBox> box(AboutBox);
    delete fx.form.data();
    QVERIFY(!box.isNull());
    DestroyProgramWindows();
    QVERIFY(box.isNull());
    QVERIFY(fx.errors.messages.isEmpty());
  }

  // Minimize to Tray with no tray: the window is put on the taskbar before
  // it is minimized (a window manager may refuse to minimize a window kept
  // off it); with a tray it stays off the taskbar and is hidden.
  void minimizeToTrayTaskbarOrder_data() {
    QTest::addColumn<bool>("host");
    QTest::addColumn<QStringList>("calls");  // the hook's calls, and whether minimized then
    QTest::addColumn<QString>("state");
    QTest::newRow("no tray host") << false << QStringList{"taskbar shown", "taskbar minimized"}
                                  << "minimized";
    QTest::newRow("tray host") << true << QStringList{} << "tray";
  }
  void minimizeToTrayTaskbarOrder() {
    QFETCH(bool, host);
    QFETCH(QStringList, calls);
    QFETCH(QString, state);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    host_ = host;
    QCoreApplication::processEvents();
    QStringList seen;
    f->ASTrayIcon1->SetHideFormHook([&seen, f](bool skip) {
      seen << QString(skip ? "skip" : "taskbar") + (f->isMinimized() ? " minimized" : " shown");
    });
    f->MinimizetoTray1->trigger();
    QTRY_COMPARE(State(f), state);
    QCOMPARE(seen, calls);
  }

  // Exit from the tray menu while the About box is open modally: the close
  // ends the box, and runs once the code that opened the box has returned;
  // the window is freed only by its owner.
  void exitFromTheTrayWhileAboutIsOpen() {
    FormFixture fx;
    TIPForm* f = CreateProgramWindows(*qApp);
    fx.form = f;
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    QSignalSpy closed(f, &TIPForm::Closed);
    bool modal = false;
    qsizetype closedInsideTheBox = -1;
    QTimer::singleShot(0, AboutBox, [&] {
      QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == AboutBox, 5000);
      modal = true;
      f->Exit2->trigger();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      closedInsideTheBox = closed.size();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, AboutBox, [&] { AboutBox->done(0); });
    watchdog.start(15000);
    f->About1->trigger();  // returns once the close has ended the box
    QVERIFY(watchdog.isActive());
    QVERIFY(modal);
    QCOMPARE(closedInsideTheBox, 0);
    QVERIFY(!fx.form.isNull());
    QTRY_COMPARE(closed.size(), 1);
    QVERIFY(fx.ClosedAndKept());
    QVERIFY(fx.Ini("Placement", "Left") != "<missing>");
    QVERIFY(fx.Ini("General", "StayOnTop") != "<missing>");
    DestroyProgramWindows();
    QVERIFY(fx.form.isNull());
    QVERIFY(fx.errors.messages.isEmpty());
  }
};

QTEST_MAIN(TestTIPFormTray)
#include "test_tipform_tray.moc"
