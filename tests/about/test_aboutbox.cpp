// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "about/about_logo.h"
#include "about/taboutbox.h"
#include "components/tkurl2.h"
#include "support/scoped_overrides.h"

using vorn::TAboutBox;
using vorn::TKURL2;

namespace {

// Tests the About box: its fixed form, the place and look of each part, the logo, where it opens
// and what closes it. Tests that need the modal loop go through RunModal, which queues the test's
// steps, enters ShowModal and returns once the box is closed. Those steps run inside the loop and
// have to close the box themselves; a watchdog ends the showing otherwise. The pixel tests grab
// the panel and compare against its face colour, defined here.
const QColor kPanel(0, 225, 225);

// Runs `during` once the box is up in its modal loop; `during` must end the
// showing. A watchdog closes the box if it does not, so a fault fails the
// test instead of hanging it.
struct ModalRun {
  bool timedOut = false;
  int result = -1;
};

// The zero timer is queued before ShowModal blocks, so it fires inside the modal loop.
ModalRun RunModal(TAboutBox& box, const std::function<void()>& during) {
  ModalRun run;
  QTimer::singleShot(0, &box, [&box, during] {
    // On failure this macro returns from the lambda, so `during` is skipped and the watchdog ends
    // the showing.
    QTRY_VERIFY_WITH_TIMEOUT(box.isVisible() && QApplication::activeModalWidget() == &box, 5000);
    (void)QTest::qWaitForWindowActive(&box);
    during();
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  // The captured locals outlive the timer's use of them, as ShowModal returns before they go.
  QObject::connect(&watchdog, &QTimer::timeout, &box, [&] {
    run.timedOut = true;
    box.done(0);
  });
  // Longer than the 5 s wait above, so a slow showing is reported there first.
  watchdog.start(15000);
  run.result = box.ShowModal();
  return run;
}

// Runs `shift` right after each showing of `box`, as a window manager
// re-placing the window would.
class ShiftOnShow : public QObject {
 public:
  // The box has to outlive this object, whose destructor takes the filter off again.
  ShiftOnShow(QWidget* box, std::function<void()> shift) : box_(box), shift_(std::move(shift)) {
    box_->installEventFilter(this);
  }
  ~ShiftOnShow() override { box_->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    // Queued, so the shift comes after the box has handled its own Show event.
    if (o == box_ && e->type() == QEvent::Show) QTimer::singleShot(0, box_, shift_);
    // Lets the event go on to the box; the filter only watches.
    return false;
  }

 private:
  QWidget* box_;
  std::function<void()> shift_;
};

// qRgb sets full alpha, so a pixel with any transparency does not match these either.
const QList<QRgb>& SixteenColours() {
  static const QList<QRgb> colours = {
      qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
      qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
      qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
      qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
  return colours;
}

}  // namespace

// Qt Test runs the private slots in this order and calls each test once for every row of the _data
// slot that bears its name.
class TestAboutBox : public QObject {
  Q_OBJECT

 private slots:
  void form();
  void layout_data();
  void layout();
  void links();
  void panelLooks();
  void logoPicture();
  void logoOverPanel();
  void centredOrigin_data();
  void centredOrigin();
  void placement();
  void closing_data();
  void closing();
  void timerTicksWhileOpen();
};

void TestAboutBox::form() {
  TAboutBox box;
  QCOMPARE(box.windowTitle(), QStringLiteral("About"));
  QCOMPARE(box.size(), QSize(362, 187));
  // Equal minimum and maximum sizes are what keep the user from resizing the box.
  QCOMPARE(box.minimumSize(), QSize(362, 187));
  QCOMPARE(box.maximumSize(), QSize(362, 187));
  const Qt::WindowFlags f = box.windowFlags();
  QVERIFY(f & Qt::WindowCloseButtonHint);
  QVERIFY(f & Qt::WindowSystemMenuHint);
  QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
  QVERIFY(!box.isVisible());  // made hidden, shown only by ShowModal
  // QFont gives back the family asked for, so this passes on systems without that font too.
  QCOMPARE(box.font().family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(box.font().pixelSize(), 11);
  QVERIFY(box.OKButton->isDefault());
  // With the panel and links out of the focus order, the keyboard stays with the OK button, which
  // the closing test relies on.
  QCOMPARE(box.Panel1->focusPolicy(), Qt::NoFocus);
  QCOMPARE(box.KURL21->focusPolicy(), Qt::NoFocus);
  QCOMPARE(box.KURL22->focusPolicy(), Qt::NoFocus);
}

void TestAboutBox::layout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  // QRect keeps a width of -1 as given, and topLeft() still holds the position, so such a row
  // checks the place but not a fixed size.
  QTest::addColumn<QRect>("geometry");  // width -1: as wide as its text
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("family");
  QTest::addColumn<int>("pixelSize");
  QTest::addColumn<bool>("bold");

  const QString form = QStringLiteral("MS Sans Serif");
  QTest::newRow("Panel1") << "Panel1"
                          << "AboutBox" << QRect(8, 8, 345, 145) << "" << form << 11 << false;
  QTest::newRow("ProgramIcon") << "ProgramIcon"
                               << "Panel1" << QRect(15, 18, 110, 110) << "" << form << 11 << false;
  QTest::newRow("ProductName") << "ProductName"
                               << "Panel1" << QRect(136, 12, -1, -1) << "V O R N"
                               << "Arial" << 29 << true;
  QTest::newRow("Version") << "Version"
                           << "Panel1" << QRect(245, 25, -1, -1) << "v  1.3" << form << 11 << false;
  QTest::newRow("Label1") << "Label1"
                          << "Panel1" << QRect(136, 46, -1, -1) << "Vornmeter" << form << 11
                          << true;
  QTest::newRow("Comments") << "Comments"
                            << "Panel1" << QRect(136, 68, -1, -1) << "Freeware" << form << 11
                            << false;
  QTest::newRow("Copyright") << "Copyright"
                             << "Panel1" << QRect(136, 84, -1, -1)
                             << QString::fromUtf8(TAboutBox::kCopyrightLine) << form << 11 << false;
  QTest::newRow("OKButton") << "OKButton"
                            << "AboutBox" << QRect(143, 158, 75, 25) << "OK" << form << 11 << false;
}

// Finds each part by object name. Positions are relative to the parent, so the parent's name is
// checked before them.
void TestAboutBox::layout() {
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  QFETCH(QString, family);
  QFETCH(int, pixelSize);
  QFETCH(bool, bold);

  TAboutBox box;
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  auto* w = box.findChild<QWidget*>(name);
  QVERIFY(w);
  QCOMPARE(w->parentWidget()->objectName(), parent);
  QCOMPARE(w->isVisible(), true);
  QCOMPARE(w->pos(), geometry.topLeft());
  if (geometry.width() >= 0) {
    QCOMPARE(w->size(), geometry.size());
  } else {
    // Labels size themselves to their text.
    auto* label = qobject_cast<QLabel*>(w);
    QVERIFY(label);
    QVERIFY(w->width() >= label->sizeHint().width());
    // A wrapped label may be lower than its hint, which is worked out for another width.
    QVERIFY(w->height() >= label->sizeHint().height() || label->wordWrap());
    // right() is the last column inside the widget. With the panel 345 wide it may be at most 342,
    // which leaves columns 343 and 344 to the two bevels.
    QVERIFY(w->geometry().right() < box.Panel1->width() - 2);  // inside the bevel
  }
  // Only labels and buttons have a text to compare; for other widgets that column goes unused.
  if (auto* label = qobject_cast<QLabel*>(w)) QCOMPARE(label->text(), text);
  if (auto* button = qobject_cast<QPushButton*>(w)) QCOMPARE(button->text(), text);
  QCOMPARE(w->font().family(), family);
  QCOMPARE(w->font().pixelSize(), pixelSize);
  QCOMPARE(w->font().bold(), bold);
  QVERIFY(!w->autoFillBackground());  // the panel's colour shows behind
}

// Checks what the links show and where they lead without opening them; a real click is made in the
// closing test.
void TestAboutBox::links() {
  TAboutBox box;
  struct Expect {
    TKURL2* link;
    QPoint pos;
    vorn::LinkType kind;
    QString hint;
    QString text;
    QString target;
  };
  const QString mail = QString::fromLatin1(TAboutBox::kFeedbackAddress);
  const QString web = QString::fromLatin1(TAboutBox::kWebAddress);
  const Expect expected[] = {
      {box.KURL22, {136, 102}, vorn::ltEMAIL, "Send feedback", mail, "mailto:" + mail},
      {box.KURL21, {136, 122}, vorn::ltURL, "Visit website", web, web},
  };
  // The constant is a bare address, so the "mailto:" in the link's target must have been added by
  // the link itself.
  QVERIFY(mail.contains('@') && !mail.startsWith("mailto:"));
  QVERIFY(web.startsWith("https://"));
  for (const Expect& e : expected) {
    QCOMPARE(e.link->parentWidget(), box.Panel1);
    QCOMPARE(e.link->pos(), e.pos);
    QCOMPARE(e.link->height(), 16);
    // The link is no wider than its label, so the empty panel beside the text is not part of it.
    QCOMPARE(e.link->width(), e.link->Label()->width());
    QCOMPARE(e.link->Choose(), e.kind);
    QCOMPARE(e.link->Hint(), e.hint);
    QCOMPARE(e.link->URLorEMAIL(), e.text);
    QCOMPARE(e.link->LinkTarget().toString(), e.target);
    QCOMPARE(e.link->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(e.link->geometry().right() < box.Panel1->width() - 2);
  }
}

void TestAboutBox::panelLooks() {
  TAboutBox box;
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  const QImage img = box.Panel1->grab().toImage();
  const QRgb light = box.Panel1->palette().color(QPalette::Light).rgb();
  const QRgb dark = box.Panel1->palette().color(QPalette::Dark).rgb();
  // With equal colours the bevel checks below would pass even with the sides swapped.
  QVERIFY(light != dark);
  // The last column and row: 344 and 144 for a panel of 345 x 145 at a pixel ratio of 1. The outer
  // bevel lies there and the inner one a pixel further in.
  const int r = img.width() - 1, b = img.height() - 1;
  // Outer bevel lowered: dark above and left, light below and right.
  QCOMPARE(img.pixel(100, 0), dark);
  QCOMPARE(img.pixel(0, 100), dark);
  QCOMPARE(img.pixel(100, b), light);
  QCOMPARE(img.pixel(r, 100), light);
  // Inner bevel raised: the other way round.
  QCOMPARE(img.pixel(100, 1), light);
  QCOMPARE(img.pixel(1, 100), light);
  QCOMPARE(img.pixel(100, b - 1), dark);
  QCOMPARE(img.pixel(r - 1, 100), dark);
  // The face, e.g. between the logo and the texts and below the links.
  QCOMPARE(img.pixel(130, 70), kPanel.rgb());
  QCOMPARE(img.pixel(300, 140), kPanel.rgb());
}

void TestAboutBox::logoPicture() {
  const QImage pic = vorn::AboutLogoPicture();
  QCOMPARE(pic.size(), QSize(91, 101));
  // A set, so each colour is looked up once and its size tells a real picture from a nearly blank
  // one.
  QSet<QRgb> used;
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) used.insert(pic.pixel(x, y));
  for (QRgb c : used) QVERIFY2(SixteenColours().contains(c), qPrintable(QColor(c).name()));
  QVERIFY(used.size() > 3);
  // The first and the last pixel of the 91 x 101 picture, both outside the drawing.
  QCOMPARE(pic.pixel(0, 0), vorn::kAboutLogoBackground);
  QCOMPARE(pic.pixel(90, 100), vorn::kAboutLogoBackground);

  const QImage clear = vorn::TransparentLogo(pic);
  for (int y = 0; y < pic.height(); ++y) {
    for (int x = 0; x < pic.width(); ++x) {
      // The colour alone decides: a background-coloured pixel inside the drawing turns clear too,
      // and all others stay fully opaque.
      const bool silver = pic.pixel(x, y) == vorn::kAboutLogoBackground;
      QCOMPARE(qAlpha(clear.pixel(x, y)), silver ? 0 : 255);
    }
  }
}

void TestAboutBox::logoOverPanel() {
  TAboutBox box;
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  const QImage panel = box.Panel1->grab().toImage();
  // In the panel's coordinates, since the icon is its child, so it fits the grabbed image
  // directly.
  const QRect icon = box.ProgramIcon->geometry();
  int drawn = 0, maxX = -1, maxY = -1;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      const QColor c = panel.pixelColor(icon.left() + x, icon.top() + y);
      QVERIFY2(c.rgb() != qRgb(192, 192, 192), "silver shows through");
      // Whatever is not the panel's face counts as drawn; the largest x and y show how far the
      // logo reaches.
      if (c.rgb() != kPanel.rgb()) {
        ++drawn;
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
      }
    }
  }
  // The logo's corner is background, so the panel must show there.
  QCOMPARE(panel.pixel(icon.topLeft()), kPanel.rgb());
  QVERIFY(drawn > 1000);
  // Stretched to 110 x 110: the picture reaches past its own 91 x 101.
  QVERIFY2(maxX > 95 && maxY > 101, qPrintable(QString("%1,%2").arg(maxX).arg(maxY)));
}

void TestAboutBox::centredOrigin_data() {
  QTest::addColumn<QSize>("screen");
  QTest::addColumn<QSize>("outer");
  QTest::addColumn<QPoint>("origin");

  // Half of what is left on each axis, rounded down: (1280 - 362) / 2 = 459 and (800 - 187) / 2 =
  // 306.5, so 306.
  QTest::newRow("even") << QSize(1280, 800) << QSize(362, 187) << QPoint(459, 306);
  QTest::newRow("half pixels dropped") << QSize(801, 600) << QSize(362, 187) << QPoint(219, 206);
  QTest::newRow("same size") << QSize(362, 187) << QSize(362, 187) << QPoint(0, 0);
  // (300 - 362) / 2 would be -31; the origin stops at 0 so that the top left of the box stays on
  // the screen.
  QTest::newRow("screen too narrow") << QSize(300, 800) << QSize(362, 187) << QPoint(0, 306);
  QTest::newRow("screen too low, odd") << QSize(1280, 100) << QSize(362, 187) << QPoint(459, 0);
}

void TestAboutBox::centredOrigin() {
  QFETCH(QSize, screen);
  QFETCH(QSize, outer);
  QFETCH(QPoint, origin);
  QCOMPARE(TAboutBox::CentredOrigin(screen, outer), origin);
}

// Shows one box three times: centred at first, then where the user left it, then there again
// although it is shifted during the showing.
void TestAboutBox::placement() {
  QWidget main;
  main.resize(412, 46);
  main.show();
  TAboutBox box;
  box.SetMainWindow(&main);
  // The whole screen, with any panels or task bars, is what the box is centred on.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();

  QPoint first, second, third;
  ModalRun r1 = RunModal(box, [&] {
    // While the placement settles the box undoes moves, as the third showing proves, so the drag
    // has to wait.
    QTRY_VERIFY(!box.PlacementSettling());
    first = box.frameGeometry().topLeft();
    box.move(30, 40);  // the user drags it away
    QTRY_COMPARE(box.pos(), QPoint(30, 40));
    box.close();
  });
  QVERIFY(!r1.timedOut);
  QVERIFY(!box.isVisible());
  // Kept above the main window, which may stay on top of everything else.
  QCOMPARE(box.windowHandle()->transientParent(), main.windowHandle());
  // Without a frame the centring below could not show whether the frame was counted, so this needs
  // a platform that draws one.
  QVERIFY(box.frameGeometry().size() != box.size());  // the frame is counted
  const QPoint centred((screen.width() - box.frameGeometry().width()) / 2,
                       (screen.height() - box.frameGeometry().height()) / 2);
  // Screens need not begin at 0,0, so the screen's own corner is added.
  QCOMPARE(first, screen.topLeft() + centred);

  ModalRun r2 = RunModal(box, [&] {
    QTRY_VERIFY(!box.PlacementSettling());
    second = box.frameGeometry().topLeft();
    box.close();
  });
  QVERIFY(!r2.timedOut);
  QCOMPARE(second, QPoint(30, 40));

  // A window manager that shifts the box just after it maps it again: the
  // box goes back to where it was left.
  bool shifted = false;
  ShiftOnShow wm(&box, [&] {
    // Records whether the shift came while the box was still settling; if it came later, the wait
    // for `shifted` below fails instead of passing by luck.
    shifted = box.PlacementSettling();
    box.move(box.pos() + QPoint(0, 19));
  });
  ModalRun r3 = RunModal(box, [&] {
    QTRY_VERIFY(shifted);
    QTRY_VERIFY(!box.PlacementSettling());
    third = box.frameGeometry().topLeft();
    box.OKButtonClick();
  });
  QVERIFY(!r3.timedOut);
  // Not (30, 59), where the shift of 19 pixels had put it.
  QCOMPARE(third, QPoint(30, 40));
}

void TestAboutBox::closing_data() {
  // "parent" hands the main window to the constructor, "given" to SetMainWindow, and "none" leaves
  // the box without one.
  QTest::addColumn<QString>("mainWindow");  // parent, given, none
  QTest::addColumn<QString>("action");
  QTest::addColumn<bool>("closes");
  QTest::addColumn<bool>("mainShown");

  QTest::newRow("OK clicked") << "parent"
                              << "click OK" << true << true;
  QTest::newRow("OK, main window given") << "given"
                                         << "click OK" << true << true;
  QTest::newRow("OK without a main window") << "none"
                                            << "click OK" << true << false;
  QTest::newRow("Enter") << "parent"
                         << "Enter" << true << true;
  QTest::newRow("Return") << "given"
                          << "Return" << true << true;
  // Closing by the window frame ends the box but, unlike OK, does not bring the main window up.
  QTest::newRow("close box") << "parent"
                             << "close" << true << false;
  // In this row and the next the box stays open and the test closes it with close(), so the main
  // window stays hidden.
  QTest::newRow("Escape: no cancel button") << "parent"
                                            << "Escape" << false << false;
  QTest::newRow("link clicked") << "parent"
                                << "link" << false << false;
}

void TestAboutBox::closing() {
  QFETCH(QString, mainWindow);
  QFETCH(QString, action);
  QFETCH(bool, closes);
  QFETCH(bool, mainShown);

  // The main window is in the background and hidden (say, in the tray) so
  // that showing it is seen; another window has the focus.
  QWidget main;
  main.resize(412, 46);
  QWidget other;
  other.resize(100, 100);
  other.show();
  QVERIFY(QTest::qWaitForWindowExposed(&other));
  // With the focus elsewhere, an active main window at the end can only come from the box.
  other.activateWindow();
  TAboutBox box(mainWindow == "parent" ? &main : nullptr);
  if (mainWindow == "given") box.SetMainWindow(&main);

  QList<QUrl> opened;
  // Collects the links the box opens, so the end of the test can count them: one for the link row,
  // none for the others.
  const vorn::test::ScopedUrlOpener recordLinks([&](const QUrl& u) {
    opened.append(u);
    return true;
  });
  bool openAfter = false;
  QWidget* focusAtStart = nullptr;
  ModalRun run = RunModal(box, [&] {
    // Read inside the loop, since the focus moves on once the box is closed.
    focusAtStart = QApplication::focusWidget();
    if (action == "click OK") {
      QTest::mouseClick(box.OKButton, Qt::LeftButton);
    } else if (action == "Enter" || action == "Return" || action == "Escape") {
      const Qt::Key key = action == "Enter"    ? Qt::Key_Enter
                          : action == "Return" ? Qt::Key_Return
                                               : Qt::Key_Escape;
      // Sent to the focused widget, as a real keyboard would, so it also tests how the box passes
      // keys on.
      QTest::keyClick(QApplication::focusWidget(), key);
    } else if (action == "close") {
      box.close();
    } else if (action == "link") {
      QTest::mouseClick(box.KURL21->Label(), Qt::LeftButton, {}, QPoint(2, 2));
    }
    // Gives the action time to take effect; without it a box about to close could still count as
    // open.
    QTest::qWait(50);
    openAfter = box.isVisible();
    // Rows where the box stays open need this to leave the modal loop before the watchdog does it.
    if (openAfter) box.close();
  });
  QVERIFY(!run.timedOut);
  QCOMPARE(focusAtStart, box.OKButton);
  QCOMPARE(openAfter, !closes);
  QVERIFY(!box.isVisible());
  QCOMPARE(main.isVisible(), mainShown);
  // The window system activates windows in its own time, so this one is polled.
  if (mainShown) QTRY_COMPARE(QApplication::activeWindow(), &main);
  QCOMPARE(opened.size(), action == "link" ? 1 : 0);
}

// Checks that timers of the program go on firing while ShowModal blocks its caller.
void TestAboutBox::timerTicksWhileOpen() {
  TAboutBox box;
  QTimer ticker;
  int ticks = 0, ticksWhileShown = 0;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    // Ticks count only while the box is up and modal, so those before the showing and after the
    // close leave the number alone.
    if (box.isVisible() && QApplication::activeModalWidget() == &box) ++ticksWhileShown;
    // Equality makes the click happen on the fifth tick; the box is then hidden and the count
    // stays at the 5 compared below.
    if (ticksWhileShown == 5) box.OKButton->click();
  });
  ticker.start();
  // The box closes itself from the ticks; nothing else ends its showing.
  ModalRun run = RunModal(box, [] {});
  QVERIFY(!run.timedOut);
  QCOMPARE(ticksWhileShown, 5);
  QVERIFY(!box.isVisible());
}

// Supplies a main() that makes the QApplication and runs the slots. The moc include after it is
// needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestAboutBox)
#include "test_aboutbox.moc"
