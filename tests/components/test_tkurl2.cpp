// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDesktopServices>
#include <QHelpEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "components/tkurl2.h"
#include "support/scoped_overrides.h"

using vorn::LinkType;
using vorn::TKURL2;

// QTest::addColumn and QFETCH carry values by their meta-type, so the enums used as table columns
// are declared here, outside any namespace and ahead of their first use.
Q_DECLARE_METATYPE(LinkType)
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

// Records the links a click would open, for as long as it lives.
class RecordedLinks {
 public:
  // In the order of the clicks. It stands before opener_, so it is built first and destroyed last,
  // and the lambda below has a live list to append to for as long as it is installed.
  QList<QUrl> urls;

 private:
  // The lambda holds this, so a recorder has to stay at one address. Returning true reports the
  // link as opened although the URL is only noted down.
  vorn::test::ScopedUrlOpener opener_{[this](const QUrl& url) {
    urls.append(url);
    return true;
  }};
};

// Catches what QDesktopServices is asked to open for one scheme.
class SchemeCatcher : public QObject {
  Q_OBJECT
 public:
  // The handler is registered for the whole process and found by the slot's name. After the move
  // the parameter is spent, so the registration reads scheme_.
  explicit SchemeCatcher(QString scheme) : scheme_(std::move(scheme)) {
    QDesktopServices::setUrlHandler(scheme_, this, "open");
  }
  // Takes the registration back under the same scheme, so it ends with this object and the next
  // data row can register its own catcher.
  ~SchemeCatcher() override { QDesktopServices::unsetUrlHandler(scheme_); }
  QList<QUrl> urls;
 public slots:
  // Called through the string "open" given to setUrlHandler: renaming the slot or changing its
  // parameter still compiles, but the catcher then receives no URL.
  void open(const QUrl& url) { urls.append(url); }

 private:
  QString scheme_;
};

// A shown window holding one link, so clicks go through the real hit test.
struct LinkWindow {
  QWidget window;
  // Owned by window as its child, so it is not deleted here. window has to be declared first,
  // because the constructor passes its address on.
  TKURL2* link;
  LinkWindow() : link(new TKURL2(&window)) {
    window.resize(400, 100);
    link->move(10, 10);
    window.show();
  }
  // Returns the result instead of checking it, because QVERIFY leaves just the function it stands
  // in; the test itself has to stop when the window does not appear.
  bool exposed() { return QTest::qWaitForWindowExposed(&window); }
};

}  // namespace

// Qt Test runs each slot below as a test, and a slot with a _data partner once per row of that
// partner's table. Every run builds its own controls, so rows share no widget state.
class TestTKURL2 : public QObject {
  Q_OBJECT

 private slots:
  void freshControl();
  void textSetsWidth_data();
  void textSetsWidth();
  void clickTarget_data();
  void clickTarget();
  void chooseActsAtNextClick();
  void clickPlace_data();
  void clickPlace();
  void tooltip_data();
  void tooltip();
  void desktopGetsOneUrl_data();
  void desktopGetsOneUrl();
};

// The parent gets a font that differs in family, size, weight and slant from what the link should
// have, so anything inherited by mistake shows up in the font checks.
void TestTKURL2::freshControl() {
  QWidget parent;
  QFont big(QStringLiteral("Serif"));
  big.setPixelSize(30);
  big.setBold(true);
  big.setItalic(true);
  parent.setFont(big);
  auto* link = new TKURL2(&parent);
  QLabel* label = link->Label();

  QCOMPARE(link->height(), 13);
  QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(link->Hint(), QStringLiteral("Put here the Hint for your site link!"));
  QVERIFY(link->ShowHint());
  QCOMPARE(link->Choose(), vorn::ltURL);
  QCOMPARE(link->focusPolicy(), Qt::NoFocus);
  QCOMPARE(label->focusPolicy(), Qt::NoFocus);

  // A placeholder address, and the control as wide as it.
  QVERIFY(link->URLorEMAIL().startsWith(QStringLiteral("https://")));
  QCOMPARE(label->pos(), QPoint(0, 0));
  QCOMPARE(label->width(), label->sizeHint().width());
  QCOMPARE(link->width(), label->width());

  // The link's own font and colour, not the parent's.
  const QFont f = label->font();
  QCOMPARE(f.family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(f.pixelSize(), 11);
  QVERIFY(f.underline());
  QVERIFY(!f.bold());
  QVERIFY(!f.italic());
  QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  QVERIFY(!label->autoFillBackground());
  QVERIFY(!link->autoFillBackground());

  // Its placeholder opens when clicked.
  RecordedLinks rec;
  link->LabelClick();
  QCOMPARE(rec.urls, QList<QUrl>{QUrl(link->URLorEMAIL())});
}

// A presetWidth of -1 means the width is left alone. The two preset rows use the same text twice,
// which gives direction 0.
void TestTKURL2::textSetsWidth_data() {
  QTest::addColumn<int>("presetWidth");
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("second");
  QTest::addColumn<int>("direction");  // sign of (second width - first width)

  QTest::newRow("grows") << -1 << "a@b.org"
                         << "https://example.org/a/much/longer/address" << 1;
  QTest::newRow("shrinks") << -1 << "https://example.org/a/much/longer/address"
                           << "a@b.org" << -1;
  QTest::newRow("wide width set before") << 600 << "x@y.org"
                                         << "x@y.org" << 0;
  QTest::newRow("narrow width set before") << 3 << "https://example.org/"
                                           << "https://example.org/" << 0;
  QTest::newRow("to empty") << -1 << "https://example.org/"
                            << "" << -1;
}

void TestTKURL2::textSetsWidth() {
  QFETCH(int, presetWidth);
  QFETCH(QString, first);
  QFETCH(QString, second);
  QFETCH(int, direction);

  QWidget parent;
  auto* link = new TKURL2(&parent);
  // 16 differs from the 13 of a fresh control, so a text change that also reset the height would
  // be caught below.
  link->resize(link->width(), 16);
  if (presetWidth >= 0) link->resize(presetWidth, link->height());
  link->SetURLorEMAIL(first);
  const int firstWidth = link->width();
  QCOMPARE(firstWidth, link->Label()->sizeHint().width());
  if (presetWidth >= 0) {
    // If the text happened to be exactly as wide as the preset, the row would prove nothing.
    QVERIFY(firstWidth != presetWidth);
    link->resize(presetWidth, link->height());
  }
  // With a preset, the control has just been forced back to that width. Setting even the identical
  // text must fit it again: from 600 back to firstWidth, so delta is 0.
  link->SetURLorEMAIL(second);
  QCOMPARE(link->URLorEMAIL(), second);
  QCOMPARE(link->Label()->text(), second);
  QCOMPARE(link->width(), link->Label()->width());
  QCOMPARE(link->width(), link->Label()->sizeHint().width());
  QCOMPARE(link->height(), 16);  // the height stays as set
  const int delta = link->width() - firstWidth;
  // The difference of the two comparisons is the sign: a delta of -120 gives 0 - 1 = -1, and a
  // delta of 0 gives 0.
  QCOMPARE((delta > 0) - (delta < 0), direction);
}

void TestTKURL2::clickTarget_data() {
  QTest::addColumn<LinkType>("kind");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");

  QTest::newRow("web address unchanged") << vorn::ltURL << "https://example.org/vorn/"
                                         << "https://example.org/vorn/";
  QTest::newRow("web address with query") << vorn::ltURL << "https://example.org/a?b=1&c=2#d"
                                          << "https://example.org/a?b=1&c=2#d";
  QTest::newRow("mail address gets mailto") << vorn::ltEMAIL << "someone@example.org"
                                            << "mailto:someone@example.org";
  // The prefix is added without looking at the text, so an address that already has it ends up
  // with two.
  QTest::newRow("mailto already there: twice") << vorn::ltEMAIL << "mailto:someone@example.org"
                                               << "mailto:mailto:someone@example.org";
  QTest::newRow("mailto text as web address") << vorn::ltURL << "mailto:someone@example.org"
                                              << "mailto:someone@example.org";
  QTest::newRow("empty mail address") << vorn::ltEMAIL << ""
                                      << "mailto:";
}

void TestTKURL2::clickTarget() {
  QFETCH(LinkType, kind);
  QFETCH(QString, text);
  QFETCH(QString, expected);

  TKURL2 link;
  link.SetChoose(kind);
  link.SetURLorEMAIL(text);
  RecordedLinks rec;
  link.LabelClick();
  // The count is checked before first(), which must not be called on an empty list.
  QCOMPARE(rec.urls.size(), 1);
  QCOMPARE(rec.urls.first().toString(), expected);
}

void TestTKURL2::chooseActsAtNextClick() {
  LinkWindow w;
  QVERIFY(w.exposed());
  w.link->SetURLorEMAIL(QStringLiteral("someone@example.org"));
  // A picture of the whole window, to show that changing the kind alone alters neither the look
  // nor the width.
  const QImage before = w.window.grab().toImage();
  const int width = w.link->width();
  w.link->SetChoose(vorn::ltEMAIL);
  QCOMPARE(w.link->width(), width);
  QCOMPARE(w.window.grab().toImage(), before);

  RecordedLinks rec;
  w.link->LabelClick();
  w.link->SetChoose(vorn::ltURL);
  w.link->LabelClick();
  // One text gives two targets, in click order, by the kind set at each click. The extra
  // parentheses keep the comma inside the braces from splitting the macro's arguments.
  QCOMPARE(rec.urls, (QList<QUrl>{QUrl(QStringLiteral("mailto:someone@example.org")),
                                  QUrl(QStringLiteral("someone@example.org"))}));
}

void TestTKURL2::clickPlace_data() {
  // Where the button goes down and comes up: on the text, or on the strip
  // of the control below it.
  QTest::addColumn<bool>("pressOnText");
  QTest::addColumn<bool>("releaseOnText");
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::addColumn<int>("opened");

  QTest::newRow("left on the text") << true << true << Qt::LeftButton << 1;
  QTest::newRow("left on the strip below") << false << false << Qt::LeftButton << 0;
  QTest::newRow("pressed on the text, let go below") << true << false << Qt::LeftButton << 0;
  QTest::newRow("pressed below, let go on the text") << false << true << Qt::LeftButton << 0;
  QTest::newRow("right on the text") << true << true << Qt::RightButton << 0;
  QTest::newRow("middle on the text") << true << true << Qt::MiddleButton << 0;
}

void TestTKURL2::clickPlace() {
  QFETCH(bool, pressOnText);
  QFETCH(bool, releaseOnText);
  QFETCH(Qt::MouseButton, button);
  QFETCH(int, opened);

  LinkWindow w;
  w.link->SetURLorEMAIL(QStringLiteral("https://example.org/"));
  // Makes the control 20 pixels taller than its label, leaving a strip that belongs to the control
  // but not to the text. This follows the text change, which sets the width.
  w.link->resize(w.link->width(), w.link->Label()->height() + 20);
  QVERIFY(w.exposed());
  RecordedLinks rec;
  // Mouse events go to the window, which finds the widget under the pointer.
  const QPoint text = w.link->mapTo(&w.window, w.link->Label()->geometry().center());
  const QPoint strip =
      w.link->mapTo(&w.window, QPoint(w.link->width() / 2, w.link->Label()->height() + 10));
  QWindow* win = w.window.windowHandle();
  // Qt sends the release to the widget that took the press, wherever the pointer is by then.
  // Pressed on the text and let go below, the label still gets both events, yet nothing may open.
  QTest::mousePress(win, button, {}, pressOnText ? text : strip);
  QTest::mouseRelease(win, button, {}, releaseOnText ? text : strip);
  QCOMPARE(rec.urls.size(), opened);
}

void TestTKURL2::tooltip_data() {
  QTest::addColumn<bool>("showHint");
  QTest::addColumn<QString>("hint");
  QTest::addColumn<QString>("shown");

  // A null hint leaves the built-in one in place; an empty string in the last column means no
  // tooltip may appear.
  QTest::newRow("placeholder hint") << true << QString() << "Put here the Hint for your site link!";
  QTest::newRow("own hint") << true << "Visit website"
                            << "Visit website";
  QTest::newRow("hints off") << false << "Visit website"
                             << "";
}

void TestTKURL2::tooltip() {
  QFETCH(bool, showHint);
  QFETCH(QString, hint);
  QFETCH(QString, shown);

  LinkWindow w;
  QVERIFY(w.exposed());
  if (!hint.isNull()) w.link->SetHint(hint);
  w.link->SetShowHint(showHint);
  QCOMPARE(w.link->ShowHint(), showHint);
  QToolTip::hideText();
  QLabel* label = w.link->Label();
  const QPoint at = label->rect().center();
  // Sent straight to the label, as hovering would do, so the test needs no pointer movement and no
  // wait for the hover delay.
  QHelpEvent help(QEvent::ToolTip, at, label->mapToGlobal(at));
  QCoreApplication::sendEvent(label, &help);
  if (shown.isEmpty()) {
    QVERIFY(!QToolTip::isVisible());
  } else {
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), shown);
  }
  QToolTip::hideText();
}

void TestTKURL2::desktopGetsOneUrl_data() {
  QTest::addColumn<LinkType>("kind");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("scheme");
  QTest::addColumn<QString>("host");
  QTest::addColumn<QString>("path");

  QTest::newRow("web") << vorn::ltURL << "https://example.org/vorn/"
                       << "https"
                       << "example.org"
                       << "/vorn/";
  // The text has no ? or #, so everything after the host belongs to the path and must arrive there
  // whole.
  QTest::newRow("shell characters stay in the URL")
      << vorn::ltURL << "https://example.org/a b;$(touch x)|y`z`"
      << "https"
      << "example.org"
      << "/a b;$(touch x)|y`z`";
  // A mailto URL has no host; the address is its path.
  QTest::newRow("mail") << vorn::ltEMAIL << "someone@example.org"
                        << "mailto"
                        << ""
                        << "someone@example.org";
}

void TestTKURL2::desktopGetsOneUrl() {
  QFETCH(LinkType, kind);
  QFETCH(QString, text);
  QFETCH(QString, scheme);
  QFETCH(QString, host);
  QFETCH(QString, path);

  // The default opener: the desktop's own URL handling.
  const vorn::test::ScopedUrlOpener desktop({});
  // Registered for the row's scheme before the click, so the URL ends up in the catcher instead of
  // starting a program.
  SchemeCatcher catcher(scheme);
  LinkWindow w;
  QVERIFY(w.exposed());
  w.link->SetChoose(kind);
  w.link->SetURLorEMAIL(text);
  QTest::mouseClick(w.link->Label(), Qt::LeftButton, {}, QPoint(1, 2));
  QCOMPARE(catcher.urls.size(), 1);
  const QUrl got = catcher.urls.first();
  QCOMPARE(got, w.link->LinkTarget());
  QCOMPARE(got.scheme(), scheme);
  QCOMPARE(got.host(), host);
  // Compared decoded, because the URL may hold characters such as the space in percent-encoded
  // form while the table has them plain.
  QCOMPARE(got.path(QUrl::FullyDecoded), path);
}

// Supplies main with the application object that widgets need. The moc include after it brings in
// the meta-object code of the Q_OBJECT classes defined in this source.
QTEST_MAIN(TestTKURL2)
#include "test_tkurl2.moc"
