#include "components/fitted_text.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <cmath>

namespace vorn {

namespace {

// Condensed faces of the same design, as Debian's font packages name them.
struct FacePair {
  const char* face;
  const char* condensed;
};
constexpr FacePair kCondensed[] = {
    {"Liberation Sans", "Liberation Sans Narrow"},
    {"DejaVu Sans", "DejaVu Sans Condensed"},
    {"DejaVu Serif", "DejaVu Serif Condensed"},
    {"Nimbus Sans", "Nimbus Sans Narrow"},
};

// The condensed face of the face the font resolves to, if installed.
QString CondensedFace(const QFont& font) {
  const QString face = QFontInfo(font).family();
  for (const FacePair& p : kCondensed) {
    if (face.compare(QLatin1String(p.face), Qt::CaseInsensitive) != 0) continue;
    const QString condensed = QString::fromLatin1(p.condensed);
    return QFontDatabase::families().contains(condensed, Qt::CaseInsensitive) ? condensed
                                                                              : QString();
  }
  return {};
}

int PixelSize(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

struct Span {
  qreal left, right;  // of the origin-and-ink box, relative to the origin
};

Span TextSpan(const QFont& font, const QString& text, const QPaintDevice* device) {
  // QFontMetricsF wants a non-const device, though it only reads its resolution.
  const QFontMetricsF fm(font, const_cast<QPaintDevice*>(device));
  const QRectF ink = fm.tightBoundingRect(text);
  Span s{0, fm.horizontalAdvance(text)};
  if (!ink.isEmpty()) {
    s.left = std::min(s.left, ink.left());
    s.right = std::max(s.right, ink.right());
  }
  return s;
}

// Whole pixels: the origin is placed on a pixel boundary.
int Pixels(const Span& s) {
  return static_cast<int>(std::ceil(s.right) - std::floor(s.left));
}

}  // namespace

int TextExtent(const QFont& font, const QString& text, const QPaintDevice* device) {
  return Pixels(TextSpan(font, text, device));
}

QFont FitTextFont(const QFont& base, const QString& text, int width, const QPaintDevice* device) {
  if (TextExtent(base, text, device) <= width) return base;
  QFont face = base;
  if (const QString condensed = CondensedFace(base); !condensed.isEmpty()) {
    face.setFamily(condensed);
    if (TextExtent(face, text, device) <= width) return face;
  }
  for (int px = PixelSize(base) - 1; px >= kMinFittedPixelSize; --px) {
    face.setPixelSize(px);
    if (TextExtent(face, text, device) <= width) return face;
  }
  return face;
}

void DrawFittedText(QPainter& painter, const QRect& rect, Qt::Alignment alignment,
                    const QString& text, const QFont& font) {
  const Span s = TextSpan(font, text, painter.device());
  const int left = static_cast<int>(std::floor(s.left));
  const int right = static_cast<int>(std::ceil(s.right));
  int origin;
  if (alignment & Qt::AlignRight)
    origin = rect.x() + rect.width() - right;
  else if (alignment & Qt::AlignHCenter)
    origin = rect.x() + (rect.width() - (right - left)) / 2 - left;
  else
    origin = rect.x() - left;
  painter.setFont(font);
  const QRectF box(origin, rect.y(), std::max(right, 1), rect.height());
  painter.drawText(box,
                   static_cast<int>((alignment & Qt::AlignVertical_Mask) | Qt::AlignLeft) |
                       Qt::TextSingleLine | Qt::TextDontClip,
                   text);
}

// ---- TFittedLabel ----

QFont TFittedLabel::DrawnFont() const {
  const int width = contentsRect().width();
  if (text() != fitText_ || font() != fitBase_ || width != fitWidth_) {
    fitText_ = text();
    fitBase_ = font();
    fitWidth_ = width;
    fitFont_ = FitTextFont(fitBase_, fitText_, width, this);
  }
  return fitFont_;
}

void TFittedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawFrame(&p);
  p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
  DrawFittedText(p, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), text(),
                 DrawnFont());
}

// ---- TFittedTextDelegate ----

TFittedTextDelegate::CellText TFittedTextDelegate::Layout(const QStyleOptionViewItem& option,
                                                          const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QWidget* w = opt.widget;
  const QStyle* style = w ? w->style() : QApplication::style();
  // The text margins the style's own item drawing keeps.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
  CellText c;
  c.text = opt.text;
  c.rect =
      style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w).adjusted(margin, 0, -margin, 0);
  c.alignment = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
  c.font = FitTextFont(opt.font, c.text, c.rect.width(), w);
  return c;
}

void TFittedTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const CellText c = Layout(option, index);
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  opt.text.clear();  // background, selection and focus from the style; the text from here
  const QWidget* w = opt.widget;
  const QStyle* style = w ? w->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

  QPalette::ColorGroup group = QPalette::Disabled;
  if (opt.state & QStyle::State_Enabled)
    group = (opt.state & QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
  painter->save();
  painter->setClipRect(opt.rect);
  painter->setPen(opt.palette.color(
      group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
  DrawFittedText(*painter, c.rect, c.alignment, c.text, c.font);
  painter->restore();
}

// ---- TFittedHeaderStyle ----

// No base style given: the application's, followed when it changes.
TFittedHeaderStyle::TFittedHeaderStyle() : QProxyStyle(nullptr) {}

QFont TFittedHeaderStyle::LabelFont(const QStyleOptionHeader& option, const QFont& font,
                                    const QWidget* widget) const {
  return FitTextFont(font, option.text, option.rect.width(), widget);
}

void TFittedHeaderStyle::drawControl(ControlElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
  const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
  if (element != CE_HeaderLabel || !header || header->text.isEmpty()) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  painter->save();
  painter->setFont(LabelFont(*header, painter->font(), widget));
  QProxyStyle::drawControl(element, option, painter, widget);
  painter->restore();
}

}  // namespace vorn
