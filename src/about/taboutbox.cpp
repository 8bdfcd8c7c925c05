#include "about/taboutbox.h"

#include <algorithm>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "about/about_logo.h"
#include "components/tkurl2.h"
#include "desktop/x11_window.h"

namespace vorn {

TAboutBox* AboutBox = nullptr;

namespace {

const QColor kPanelColour(0, 225, 225);

// A flat coloured panel framed by a lowered outer and a raised inner bevel,
// one pixel each.
class BevelPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    const QRect r = rect();
    p.fillRect(r, kPanelColour);
    Frame(p, r, dark, light);                                  // outer, lowered
    Frame(p, r.adjusted(1, 1, -1, -1), light, dark);           // inner, raised
  }

 private:
  static void Frame(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
  }
};

QFont PixelFont(const QString& family, int pixels, bool bold) {
  QFont f(family);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// A label that sizes itself to its text, at the given place.
QLabel* TextLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->move(left, top);
  label->adjustSize();
  return label;
}

TKURL2* Link(QWidget* parent, int left, int top, LinkType kind, const QString& address,
             const QString& hint) {
  auto* link = new TKURL2(parent);
  link->setGeometry(left, top, link->width(), 16);
  link->setChoose(kind);
  link->setHint(hint);
  link->setURLorEMAIL(address);
  return link;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("About"));
  setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11, false));
  setFixedSize(362, 187);

  Panel1 = new BevelPanel(this);
  Panel1->setGeometry(8, 8, 345, 145);
  Panel1->setFocusPolicy(Qt::NoFocus);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setGeometry(15, 18, 110, 110);
  ProgramIcon->setPixmap(QPixmap::fromImage(TransparentLogo(AboutLogoPicture())
                                                .scaled(110, 110, Qt::IgnoreAspectRatio,
                                                        Qt::FastTransformation)));

  ProductName = TextLabel(Panel1, QStringLiteral("V O R N"), 136, 12);
  ProductName->setFont(PixelFont(QStringLiteral("Arial"), 29, true));
  ProductName->adjustSize();

  Version = TextLabel(Panel1, QStringLiteral("v  1.3"), 245, 25);

  Label1 = TextLabel(Panel1, QStringLiteral("Vornmeter"), 136, 46);
  Label1->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11, true));
  Label1->adjustSize();

  // Word-wrapped at its width; a single word wider than that widens it.
  Comments = TextLabel(Panel1, QStringLiteral("Freeware"), 136, 68);
  Comments->setWordWrap(true);
  const QRect need = QFontMetrics(Comments->font())
                         .boundingRect(QRect(0, 0, 44, 1000), Qt::TextWordWrap, Comments->text());
  Comments->resize(std::max(44, need.width()), need.height());

  Copyright = TextLabel(Panel1, QString::fromUtf8(kCopyrightLine), 136, 84);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setGeometry(143, 158, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

  KURL21 = Link(Panel1, 136, 122, ltURL, QString::fromLatin1(kWebAddress),
                QStringLiteral("Visit website"));
  KURL22 = Link(Panel1, 136, 102, ltEMAIL, QString::fromLatin1(kFeedbackAddress),
                QStringLiteral("Send feedback"));

  // Names as in the layout, for tests and for tools that walk the window.
  setObjectName(QStringLiteral("AboutBox"));
  Panel1->setObjectName(QStringLiteral("Panel1"));
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProductName->setObjectName(QStringLiteral("ProductName"));
  Version->setObjectName(QStringLiteral("Version"));
  Label1->setObjectName(QStringLiteral("Label1"));
  Comments->setObjectName(QStringLiteral("Comments"));
  Copyright->setObjectName(QStringLiteral("Copyright"));
  KURL21->setObjectName(QStringLiteral("KURL21"));
  KURL22->setObjectName(QStringLiteral("KURL22"));
  OKButton->setObjectName(QStringLiteral("OKButton"));

  OKButton->setFocus();
}

QWidget* TAboutBox::MainWindow() const { return FMainWindow ? FMainWindow.data() : parentWidget(); }

QPoint TAboutBox::CentredOrigin(const QSize& screen, const QSize& outer) {
  // Integer division truncates, dropping the half pixel.
  const int left = (screen.width() - outer.width()) / 2;
  const int top = (screen.height() - outer.height()) / 2;
  return {std::max(0, left), std::max(0, top)};
}

int TAboutBox::ShowModal() {
  if (!FPlaced) {
    FPlaced = true;
    FCentring = true;
    // With the native window made, the frame is counted where the
    // platform knows it before the first mapping; elsewhere the placement
    // is settled once the window manager has framed the box.
    (void)winId();
    move(WantedFramePos());
  } else {
    move(FLastFramePos);
  }
  // Kept above the main window, which may be a stay-on-top strip, and
  // named anew each time, since the main window's native window can be
  // made afresh.
  QWidget* main = MainWindow();
  if (main && main->isWindow() && main->windowHandle() && main != this) {
    windowHandle()->setTransientParent(main->windowHandle());
  }
  OKButton->setFocus();
  return exec();
}

QPoint TAboutBox::WantedFramePos() const {
  if (!FCentring) return FLastFramePos;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return frameGeometry().topLeft();
  const QRect area = screen->geometry();
  return area.topLeft() + CentredOrigin(area.size(), frameGeometry().size());
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Like the main window, the box keeps off the taskbar; the window manager
  // forgets the state at every hide, so it is set at every show.
  SetSkipTaskbar(this, true);
  // A window manager may frame the box, or shift a box shown again, a
  // moment after the mapping: put its frame where it belongs once it has.
  FSettleTries = 0;
  if (!FSettle.isActive()) {
    FSettle.setInterval(50);
    FSettle.setTimerType(Qt::PreciseTimer);
    connect(&FSettle, &QTimer::timeout, this, &TAboutBox::SettlePlacement, Qt::UniqueConnection);
    FSettle.start();
  }
}

void TAboutBox::SettlePlacement() {
  if (!isVisible()) {
    FSettle.stop();
    return;
  }
  ++FSettleTries;
  const bool framed = frameGeometry().size() != size();
  const QPoint wanted = WantedFramePos();
  if (frameGeometry().topLeft() != wanted) move(wanted);
  // Done once framed (or after half a second without a frame); from then
  // on the box stays wherever the user puts it.
  if ((framed && frameGeometry().topLeft() == wanted) || FSettleTries >= 10) {
    FSettle.stop();
    FCentring = false;
    FLastFramePos = frameGeometry().topLeft();
  }
}

void TAboutBox::hideEvent(QHideEvent* event) {
  FSettle.stop();
  FCentring = false;
  FLastFramePos = frameGeometry().topLeft();
  QDialog::hideEvent(event);
}

void TAboutBox::OKButtonClick() {
  if (QWidget* main = MainWindow()) {
    main->show();
    main->raise();
    main->activateWindow();
  }
  close();
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // There is no cancel button, so Escape does not close the box.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace vorn
