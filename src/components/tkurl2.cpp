// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/tkurl2.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>
#include <utility>

namespace vorn {

namespace {

// Shows an address in a child label and opens it on a click. The label's text is the only store of
// the address: the accessors, the click target and the control's width all work from it. The
// label's mouse and tooltip events arrive through an event filter, which passes a finished left
// click to LabelClick; the URL built there goes to one opener shared by the whole process.
constexpr const char* kPlaceholderAddress = "https://www.example.com/";

bool OpenWithDesktop(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

// Built at first use and returned by reference, so that SetUrlOpener can swap it in place for
// every control at once.
TKURL2::UrlOpener& CurrentOpener() {
  static TKURL2::UrlOpener opener = OpenWithDesktop;
  return opener;
}

// The application's default dialog font, whatever font the parent carries.
QFont LinkFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setStrikeOut(false);
  font.setUnderline(true);
  return font;
}

}  // namespace

TKURL2::TKURL2(QWidget* parent) : QWidget(parent) {
  resize(width(), 13);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  hint_ = QStringLiteral("Put here the Hint for your site link!");

  FLabel = new QLabel(this);
  FLabel->setVisible(true);
  QPalette pal = FLabel->palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
  FLabel->setPalette(pal);
  FLabel->setFont(LinkFont());
  // The address is shown as it is: never read as markup, never selectable.
  FLabel->setTextFormat(Qt::PlainText);
  FLabel->setTextInteractionFlags(Qt::NoTextInteraction);
  FLabel->setFocusPolicy(Qt::NoFocus);
  FLabel->move(0, 0);
  // The label lies over this widget and gets the mouse events first; without the filter,
  // eventFilter would see no click.
  FLabel->installEventFilter(this);
  FLabel->setText(QString::fromLatin1(kPlaceholderAddress));
  FLabel->adjustSize();
  SetShowHint(true);
  resize(FLabel->width(), height());
}

TKURL2::~TKURL2() {
  delete FLabel;
  FLabel = nullptr;
}

QString TKURL2::URLorEMAIL() const {
  return FLabel->text();
}

void TKURL2::SetURLorEMAIL(const QString& text) {
  FLabel->setText(text);
  FLabel->adjustSize();
  resize(FLabel->width(), height());
}

bool TKURL2::ShowHint() const {
  return showHint_;
}

void TKURL2::SetShowHint(bool show) {
  showHint_ = show;
}

QUrl TKURL2::LinkTarget() const {
  QString target = FLabel->text();
  // With ltEMAIL the text "info" gives "mailto:info"; only this copy changes, the label keeps the
  // bare text.
  if (FLinkKind == ltEMAIL) target.prepend(QStringLiteral("mailto:"));
  return QUrl(target, QUrl::TolerantMode);
}

TKURL2::UrlOpener TKURL2::SetUrlOpener(UrlOpener opener) {
  // A moved-from std::function is left unspecified, so the next line must assign it in either
  // case.
  UrlOpener previous = std::move(CurrentOpener());
  CurrentOpener() = opener ? std::move(opener) : UrlOpener(OpenWithDesktop);
  return previous;
}

void TKURL2::LabelClick() {
  // The desktop's answer is not ours to report.
  (void)CurrentOpener()(LinkTarget());
}

bool TKURL2::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FLabel) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() == Qt::LeftButton) pressed_ = true;
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      // A release counts only after a press seen here. The second press of a double click comes as
      // MouseButtonDblClick, which leaves pressed_ false, so a double click opens the link once.
      if (me->button() != Qt::LeftButton || !pressed_) return false;
      pressed_ = false;
      // Only a release over the text itself is a click.
      if (FLabel->rect().contains(me->position().toPoint())) LabelClick();
      return false;
    }
    case QEvent::ToolTip: {
      auto* he = static_cast<QHelpEvent*>(event);
      if (showHint_ && !hint_.isEmpty()) {
        QToolTip::showText(he->globalPos(), hint_, FLabel);
      } else {
        QToolTip::hideText();
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vorn
