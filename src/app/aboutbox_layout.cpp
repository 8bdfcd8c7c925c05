// SPDX-License-Identifier: GPL-3.0-or-later
// The About box's layout: every control with its position and size in
// pixels, caption, font and colours.

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "about/about_logo.h"
#include "about/taboutbox.h"
#include "app/layout_util.h"
#include "components/tkurl2.h"

namespace vorn {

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
    Frame(p, r, dark, light);                         // outer, lowered
    Frame(p, r.adjusted(1, 1, -1, -1), light, dark);  // inner, raised
  }

 private:
  static void Frame(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
  }
};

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
  link->SetChoose(kind);
  link->SetHint(hint);
  link->SetURLorEMAIL(address);
  return link;
}

}  // namespace

void TAboutBox::CreateControls() {
  setWindowTitle(QStringLiteral("About"));
  setFont(PixelFont("MS Sans Serif", 11));
  setFixedSize(362, 187);

  Panel1 = new BevelPanel(this);
  Panel1->setGeometry(8, 8, 345, 145);
  Panel1->setFocusPolicy(Qt::NoFocus);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setGeometry(15, 18, 110, 110);
  ProgramIcon->setPixmap(
      QPixmap::fromImage(TransparentLogo(AboutLogoPicture())
                             .scaled(110, 110, Qt::IgnoreAspectRatio, Qt::FastTransformation)));

  ProductName = TextLabel(Panel1, QStringLiteral("V O R N"), 136, 12);
  ProductName->setFont(PixelFont("Arial", 29, true));
  ProductName->adjustSize();

  Version = TextLabel(Panel1, QStringLiteral("v  " VORN_VERSION_SHORT), 245, 25);

  Label1 = TextLabel(Panel1, QStringLiteral("Vornmeter"), 136, 46);
  Label1->setFont(PixelFont("MS Sans Serif", 11, true));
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

}  // namespace vorn
