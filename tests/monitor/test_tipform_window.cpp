// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a window: its two views, stay on top, dragging, the
// context menu, hints, tab order and the commands that open other windows.

#include <QGroupBox>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QWindow>

#include "about/taboutbox.h"
#include "monitor/test_tipform_fixture.h"
#include "support/paint_counter.h"

using namespace vorn;
using namespace vorn::test;

namespace {

QWidget* Control(TIPForm* f, const QString& name) {
  if (name == "IPForm") return f;
  if (name == "sgMIB.viewport") return f->sgMIB->viewport();
  if (name == "sgMIB.header") return f->sgMIB->horizontalHeader()->viewport();
  if (name == "sgMIB.scrollbar") return f->sgMIB->horizontalScrollBar();
  return f->findChild<QWidget*>(name);
}

// Runs the view command and returns the menu's check marks as "NF".
QString Marks(TIPForm* f) {
  return QString(f->NormalView1->isChecked() ? "N" : "-") +
         (f->AdapterView1->isChecked() ? "F" : "-");
}

}  // namespace

class TestTIPFormWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitApp(); }

  // View commands from the compact view; outer sizes with a 20-pixel
  // caption and 4-pixel borders around the full view's 515 x 270 client
  // area. The outer top-left corner never moves.
  void views_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("titleBar");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QString>("marks");
    const QSize full = QSize(515, 270).grownBy(kTestFrame), compact(412, 46);
    QTest::newRow("Full View") << QStringList{"AdapterView1"} << true << full << "-F";
    QTest::newRow("Select Adapter") << QStringList{"SelectAdapter1"} << true << full << "-F";
    QTest::newRow("Full View twice keeps the caption's height")
        << QStringList{"AdapterView1", "AdapterView1"} << true << full << "-F";
    QTest::newRow("Full View, Select Adapter")
        << QStringList{"AdapterView1", "SelectAdapter1"} << true << full << "-F";
    QTest::newRow("Full View, Normal View")
        << QStringList{"AdapterView1", "NormalView1"} << false << compact << "N-";
    QTest::newRow("Full View, Normal View button")
        << QStringList{"AdapterView1", "btnNormalView"} << false << compact << "N-";
    QTest::newRow("Normal View while compact")
        << QStringList{"NormalView1"} << false << compact << "N-";
    QTest::newRow("there and back twice")
        << QStringList{"AdapterView1", "NormalView1", "SelectAdapter1", "btnNormalView",
                       "AdapterView1"}
        << true << full << "-F";
  }
  void views() {
    QFETCH(QStringList, steps);
    QFETCH(bool, titleBar);
    QFETCH(QSize, outer);
    QFETCH(QString, marks);
    FormFixture fx;
    fx.WriteIni("[Placement]\nLeft=100\nTop=80\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    for (const QString& s : steps) {
      if (s == "btnNormalView")
        QTest::mouseClick(f->btnNormalView, Qt::LeftButton);
      else
        f->findChild<QAction*>(s)->trigger();
    }
    QCOMPARE(f->TitleBarShown(), titleBar);
    QCOMPARE(QSize(f->Width(), f->Height()), outer);
    QCOMPARE(QPoint(f->Left(), f->Top()), QPoint(100, 80));
    QCOMPARE(Marks(f), marks);
    // The client area: the frame's extents off the outer size.
    const QSize client = titleBar ? outer - QSize(8, 28) : outer;
    QCOMPARE(f->size(), client);
    QCOMPARE(f->minimumSize(), client);  // the user cannot resize it
    QCOMPARE(f->maximumSize(), client);
    QCOMPARE(f->geometry().topLeft(), QPoint(100, 80) + (titleBar ? QPoint(4, 24) : QPoint()));
    // The grid's right edge follows the window's.
    if (titleBar)
      QCOMPARE(f->sgMIB->geometry().right(), f->findChild<QWidget*>("ClientArea")->width() - 1);
    QCOMPARE(f->windowTitle(), QString(" VORN  1.3"));
  }

  // Whatever the window manager's frame, the full view's client area is the
  // layout's, so the grid is whole; the outer corner stays where it was.
  void fullViewClientAreaWhateverTheFrame_data() {
    QTest::addColumn<QMargins>("frame");  // left, top, right, bottom
    QTest::newRow("4-pixel borders, 20-pixel caption") << QMargins(4, 24, 4, 4);
    QTest::newRow("6-pixel sides, 5-pixel bottom") << QMargins(6, 26, 6, 5);
    QTest::newRow("2-pixel borders") << QMargins(2, 21, 2, 2);
    QTest::newRow("caption only") << QMargins(0, 18, 0, 0);
    QTest::newRow("wide borders") << QMargins(12, 40, 12, 12);
  }
  void fullViewClientAreaWhateverTheFrame() {
    QFETCH(QMargins, frame);
    FormFixture fx;
    fx.frame = frame;
    fx.WriteIni("[Placement]\nLeft=100\nTop=80\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QWidget* client = f->findChild<QWidget*>("ClientArea");
    for (const char* step : {"AdapterView1", "AdapterView1", "SelectAdapter1"}) {
      f->findChild<QAction*>(step)->trigger();
      QVERIFY(f->TitleBarShown());
      QCOMPARE(f->size(), QSize(515, 270));
      QCOMPARE(client->geometry(), QRect(0, 0, 515, 270));
      QCOMPARE(QSize(f->Width(), f->Height()), QSize(515, 270).grownBy(frame));
      QCOMPARE(QPoint(f->Left(), f->Top()), QPoint(100, 80));
      QCOMPARE(f->sgMIB->geometry(), QRect(2, 104, 513, 164));  // inside, to the right edge
    }
    f->NormalView1->trigger();
    QCOMPARE(QSize(f->Width(), f->Height()), QSize(412, 46));
    QCOMPARE(QPoint(f->Left(), f->Top()), QPoint(100, 80));
  }

  // A window system that maximizes the window anyway (a title bar drawn by
  // the program's own toolkit offers the button) is undone at once, in
  // either view, so no maximized window reaches the strip.
  void neverStaysMaximized_data() {
    QTest::addColumn<bool>("fullView");
    QTest::addColumn<int>("state");
    QTest::newRow("strip, maximized") << false << int(Qt::WindowMaximized);
    QTest::newRow("full view, maximized") << true << int(Qt::WindowMaximized);
    QTest::newRow("full view, full screen") << true << int(Qt::WindowFullScreen);
  }
  void neverStaysMaximized() {
    QFETCH(bool, fullView);
    QFETCH(int, state);
    FormFixture fx;
    fx.WriteIni("[Placement]\nLeft=100\nTop=80\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    if (fullView) f->AdapterView1Click();
    const QRect before = f->geometry();
    f->setWindowState(Qt::WindowState(state));
    QTRY_VERIFY(!(f->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
    QTRY_COMPARE(f->geometry(), before);
    if (fullView) f->NormalView1Click();
    QCOMPARE(QSize(f->Width(), f->Height()), QSize(412, 46));
    QCOMPARE(QPoint(f->Left(), f->Top()), QPoint(100, 80));
  }

  // The compact view holds Image1 and the two gauge rows; every other
  // control lies outside it, the full view shows them all.
  void whatEachViewShows() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    const QStringList inside{"Image1", "GroupBox1", "GroupBox2"};
    const QStringList outside{"btnStart", "btnStop", "btnReset",    "btnSelectNIC", "btnNormalView",
                              "btnExit",  "cbOnTop", "StaticText1", "sgMIB"};
    const auto visibleIn = [f](const QString& name) {
      QWidget* w = f->findChild<QWidget*>(name);
      const QRect r(w->mapTo(f, QPoint()), w->size());
      return f->rect().intersects(r);
    };
    for (const QString& n : inside) QVERIFY2(visibleIn(n), qPrintable(n));
    for (const QString& n : outside) QVERIFY2(!visibleIn(n), qPrintable(n));
    f->AdapterView1Click();
    for (const QString& n : inside + outside) {
      QWidget* w = f->findChild<QWidget*>(n);
      QVERIFY2(f->rect().contains(
                   QRect(w->mapTo(f, QPoint()), w->size()).intersected(QRect(0, 0, 515, 270))),
               qPrintable(n));
    }
    QVERIFY(f->sgMIB->horizontalScrollBar()->isVisible());  // nine columns are wider than the grid
  }

  // Cells that change while the compact view hides the grid are painted
  // once the full view shows it, and what is on screen is their new text.
  void gridChangedInTheCompactViewShowsInTheFullView() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->AdapterView1Click();
    QTRY_COMPARE(f->windowHandle()->size(), QSize(515, 270));
    f->NormalView1Click();
    QTRY_COMPARE(f->windowHandle()->size(), QSize(412, 46));
    QCoreApplication::processEvents();
    vorn::test::PaintCounter counter(f->sgMIB->viewport());
    fx.Traffic(1, 125000, 250000);
    Tick(f);
    QCOMPARE(f->Cell(3, 2), std::string("1000"));
    QCOMPARE(f->Cell(6, 2), std::string("2000"));
    QTest::qWait(50);
    QCOMPARE(counter.Count(), 0);

    f->AdapterView1Click();
    QTRY_COMPARE(f->windowHandle()->size(), QSize(515, 270));
    QTRY_VERIFY(counter.Count() > 0);
    QTest::qWait(50);
    // The screen's pixels of the grid against a fresh rendering of it.
    QWidget* vp = f->sgMIB->viewport();
    const QRect onWindow(vp->mapTo(f, QPoint()), vp->size());
    const QImage screen = f->screen()->grabWindow(f->winId()).toImage().copy(onWindow);
    const QImage drawn = vp->grab().toImage();
    QCOMPARE(screen.convertToFormat(QImage::Format_RGB32),
             drawn.convertToFormat(QImage::Format_RGB32));
  }

  // Stay on top from the check box, the menu item, from either view, and
  // back: the controls agree, the key is written at once, the view is compact.
  void stayOnTop_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("onTop");
    QTest::newRow("check box off") << QStringList{"box"} << false;
    QTest::newRow("menu off") << QStringList{"menu"} << false;
    QTest::newRow("menu off from the full view") << QStringList{"full", "menu"} << false;
    QTest::newRow("check box off from the full view") << QStringList{"full", "box"} << false;
    QTest::newRow("off by menu, on by box") << QStringList{"menu", "full", "box"} << true;
    QTest::newRow("off by box, on by menu") << QStringList{"full", "box", "menu"} << true;
  }
  void stayOnTop() {
    QFETCH(QStringList, steps);
    QFETCH(bool, onTop);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    for (const QString& s : steps) {
      if (s == "full") {
        f->AdapterView1Click();
      } else if (s == "box") {
        if (!f->TitleBarShown())
          f->AdapterView1Click();  // the box is only on view in the full view
        QTest::mouseClick(f->cbOnTop, Qt::LeftButton);
      } else {
        f->StayonTop1->trigger();
      }
      if (s != "full") QVERIFY2(!f->TitleBarShown(), qPrintable(s));
    }
    QCOMPARE(f->cbOnTop->isChecked(), onTop);
    QCOMPARE(f->StayonTop1->isChecked(), onTop);
    QCOMPARE(StayOnTopSetting, onTop);
    QCOMPARE(f->StaysOnTop(), onTop);
    QCOMPARE(fx.Ini("General", "StayOnTop"), std::string(onTop ? "1" : "0"));
    QCOMPARE(QSize(f->Width(), f->Height()), QSize(412, 46));
    QVERIFY(!(f->windowFlags() &
              Qt::WindowStaysOnTopHint));  // the above state is asked for, not flagged
    QVERIFY(fx.errors.messages.isEmpty());
  }

  // A refused write: the choice is in force, the view is not switched.
  void stayOnTopRefusedWrite() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->AdapterView1Click();
    fx.RefuseWrites();
    f->StayonTop1->trigger();
    QCOMPARE(fx.errors.messages, QStringList{fx.Refused()});
    QVERIFY(!f->cbOnTop->isChecked());
    QVERIFY(!f->StayonTop1->isChecked());
    QVERIFY(!StayOnTopSetting);
    QVERIFY(!f->StaysOnTop());
    QVERIFY(f->TitleBarShown());
    QCOMPARE(Marks(f), QString("-F"));
  }

  // A left press and drag on the window's surface or Image1 moves it; on
  // any other control it does not.
  void dragging_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("fullView");
    QTest::addColumn<QPoint>("at");  // within the control
    QTest::addColumn<bool>("moves");
    QTest::newRow("Image1") << "Image1" << false << QPoint(8, 8) << true;
    QTest::newRow("strip left of the gauges") << "ClientArea" << false << QPoint(10, 40) << true;
    QTest::newRow("strip border") << "IPForm" << false << QPoint(0, 20) << true;
    QTest::newRow("full view margin") << "ClientArea" << true << QPoint(200, 85) << true;
    QTest::newRow("group box") << "GroupBox1" << false << QPoint(200, 4) << false;
    QTest::newRow("gauge") << "Gauge2" << false << QPoint(50, 5) << false;
    QTest::newRow("figure label") << "lbPeakIn" << false << QPoint(20, 5) << false;
    QTest::newRow("kbps label") << "Label13" << false << QPoint(5, 5) << false;
    QTest::newRow("bevel") << "Bevel1" << false << QPoint(1, 1) << false;
    QTest::newRow("button") << "btnReset" << true << QPoint(10, 10) << false;
    QTest::newRow("check box") << "cbOnTop" << true << QPoint(40, 8) << false;
    QTest::newRow("static text") << "StaticText1" << true << QPoint(40, 8) << false;
    QTest::newRow("grid") << "sgMIB.viewport" << true << QPoint(40, 8) << false;
  }
  void dragging() {
    QFETCH(QString, control);
    QFETCH(bool, fullView);
    QFETCH(QPoint, at);
    QFETCH(bool, moves);
    FormFixture fx;
    fx.WriteIni("[Placement]\nLeft=200\nTop=150\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    if (fullView) f->AdapterView1Click();
    QWidget* w = Control(f, control);
    QVERIFY(w);
    QWindow* win = f->windowHandle();
    // The pointer's path on the screen, given to the (moving) window in its own coordinates.
    const QPoint start = w->mapToGlobal(at);
    const auto local = [f, start](QPoint delta) { return f->mapFromGlobal(start + delta); };
    QTest::mousePress(win, Qt::LeftButton, {}, local({0, 0}));
    QTest::mouseMove(win, local({15, 10}));
    QTest::mouseMove(win, local({30, 20}));
    QTest::mouseRelease(win, Qt::LeftButton, {}, local({30, 20}));
    QCOMPARE(QPoint(f->Left(), f->Top()), moves ? QPoint(230, 170) : QPoint(200, 150));
    // Released: further moves do nothing.
    QTest::mouseMove(win, local({60, 60}));
    QCOMPARE(QPoint(f->Left(), f->Top()), moves ? QPoint(230, 170) : QPoint(200, 150));
  }

  // A right click anywhere opens PopupMenu1 at the pointer.
  void contextMenu_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("fullView");
    for (const char* c : {"Image1", "GroupBox1", "Gauge1", "lbCurrentIn", "Label2", "ClientArea"})
      QTest::newRow(c) << c << false;
    for (const char* c : {"btnStart", "btnStop", "cbOnTop", "StaticText1", "sgMIB.viewport",
                          "sgMIB.header", "sgMIB.scrollbar", "btnExit"})
      QTest::newRow(c) << c << true;
  }
  void contextMenu() {
    QFETCH(QString, control);
    QFETCH(bool, fullView);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    if (fullView) f->AdapterView1Click();
    QWidget* w = Control(f, control);
    QVERIFY(w);
    const QPoint local(w->width() / 2, w->height() / 2 + (control == "sgMIB.viewport" ? 0 : 0));
    const QPoint p = w->mapTo(f, local);
    QTest::mouseClick(f->windowHandle(), Qt::RightButton, {}, p);
    QTRY_COMPARE(QApplication::activePopupWidget(), f->PopupMenu1);
    QCOMPARE(f->PopupMenu1->pos(), f->mapToGlobal(p));
    f->PopupMenu1->close();
  }

  // The menu's items in order, with their enabled states and check marks
  // (as after start-up, and frozen in the full view without stay on top),
  // and a real pick from the opened menu.
  void menuItems() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    const auto describe = [f] {
      QStringList items;
      for (QAction* a : f->PopupMenu1->actions())
        items << (a->isSeparator() ? QString("-")
                                   : a->text() + (a->isEnabled() ? "" : " (off)") +
                                         (a->isChecked() ? " [x]" : ""));
      return items.join(" | ");
    };
    QCOMPARE(describe(),
             QString("Start (off) | Freeze | Reset | - | Stay on Top [x] | - | Normal View [x] | "
                     "Full View | Minimize to Tray | - | Select Adapter | - | About | - | Exit"));
    f->StayonTop1->trigger();
    f->Freeze1->trigger();
    f->AdapterView1->trigger();
    QCOMPARE(
        describe(),
        QString("Start | Freeze (off) | Reset | - | Stay on Top | - | Normal View | "
                "Full View [x] | Minimize to Tray | - | Select Adapter | - | About | - | Exit"));
    // Open it for real and pick "Normal View" with the mouse.
    f->PopupMenu1->popup(f->mapToGlobal(QPoint(20, 20)));
    QTRY_COMPARE(QApplication::activePopupWidget(), f->PopupMenu1);
    QTest::mouseClick(f->PopupMenu1, Qt::LeftButton, {},
                      f->PopupMenu1->actionGeometry(f->NormalView1).center());
    QTRY_VERIFY(!f->PopupMenu1->isVisible());
    QCOMPARE(Marks(f), QString("N-"));
    QVERIFY(!f->TitleBarShown());
  }

  // Hints: a control's own, else the window's.
  void hints_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("fullView");
    QTest::addColumn<QString>("hint");
    const QString menu = "Right Click for Menu";
    QTest::newRow("Image1") << "Image1" << false << "Move";
    QTest::newRow("gauge") << "Gauge1" << false << menu;
    QTest::newRow("figure label") << "lbAvgOut" << false << menu;
    QTest::newRow("group box") << "GroupBox2" << false << menu;
    QTest::newRow("strip") << "ClientArea" << false << menu;
    QTest::newRow("grid") << "sgMIB.viewport" << true << menu;
    QTest::newRow("static text") << "StaticText1" << true << menu;
    QTest::newRow("Start") << "btnStart" << true << "Restart monitoring";
    QTest::newRow("Freeze (disabled)")
        << "btnStop" << true << "Stop monitoring and Freeze the display";
    QTest::newRow("Reset") << "btnReset" << true << "Reset all values to zero";
    QTest::newRow("Select NIC") << "btnSelectNIC" << true << "Select NIC to monitor";
    QTest::newRow("Normal View") << "btnNormalView" << true << "Return to small view";
    QTest::newRow("Exit") << "btnExit" << true << "Exit program";
    QTest::newRow("Stay On Top") << "cbOnTop" << true << "Keep display on top op other programs";
  }
  void hints() {
    QFETCH(QString, control);
    QFETCH(bool, fullView);
    QFETCH(QString, hint);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    if (fullView) f->AdapterView1Click();
    if (control == "btnStop") f->btnStopClick();  // frozen: the Freeze button is disabled
    QWidget* w = Control(f, control);
    QVERIFY(w);
    if (control == "btnStop") QVERIFY(!w->isEnabled());
    QToolTip::hideText();
    const QPoint local(3, 3);
    QHelpEvent e(QEvent::ToolTip, local, w->mapToGlobal(local));
    QApplication::sendEvent(w, &e);
    QTRY_COMPARE(QToolTip::text(), hint);
    QToolTip::hideText();
  }

  void tabOrder() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->AdapterView1Click();
    f->btnNormalView->setFocus();
    QStringList seen;
    QWidget* w = f->btnNormalView;
    for (int i = 0; i < 7; ++i) {
      if (w->focusPolicy() & Qt::TabFocus) seen << w->objectName();
      do w = w->nextInFocusChain();
      while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled());
    }
    // btnStart is disabled while monitoring and skipped.
    QCOMPARE(seen.join(' '),
             QString("btnNormalView btnStop btnReset cbOnTop btnExit btnSelectNIC btnNormalView"));
    QVERIFY(!(f->sgMIB->focusPolicy() & Qt::TabFocus));
  }

  void minimize() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->MinimizetoTray1->trigger();
    QTRY_VERIFY(f->isMinimized());
    QCOMPARE(Flags(f), kMonitoring);
  }

  void aboutOpensTheAboutBoxModally() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    TAboutBox box;
    // The program block gives the window its About command (CreateProgramWindows).
    f->SetAboutCommand([&box] { box.ShowModal(); });
    QWidget* seen = nullptr;
    QTimer::singleShot(50, [&] {
      seen = QApplication::activeModalWidget();
      if (seen) seen->close();
    });
    f->About1->trigger();
    QCOMPARE(seen, static_cast<QWidget*>(&box));
    QVERIFY(!box.isVisible());
  }

  void icons() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QVERIFY(!f->windowIcon().isNull());
    const QImage move = f->Image1->pixmap().toImage();
    QCOMPARE(move.size(), QSize(16, 16));
    QCOMPARE(move.pixelColor(8, 3), QColor(212, 208, 200));  // background between two arms
    for (QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)})
      QCOMPARE(move.pixelColor(corner), QColor(Qt::black));
    QCOMPARE(move.pixelColor(4, 4), QColor(Qt::black));  // on a diagonal
  }
};

QTEST_MAIN(TestTIPFormWindow)
#include "test_tipform_window.moc"
