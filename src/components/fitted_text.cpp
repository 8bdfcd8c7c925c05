// SPDX-License-Identifier: GPL-3.0-or-later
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
    // A condensed face that is not installed is given as empty, because Qt would silently
    // substitute some other family for it.
    return QFontDatabase::families().contains(condensed, Qt::CaseInsensitive) ? condensed
                                                                              : QString();
  }
  return {};
}

int PixelSize(const QFont& font) {
  // A font sized in points reports a pixel size of -1, so the resolved font is asked instead.
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

struct Span {
  qreal left, right;  // of the origin-and-ink box, relative to the origin
};

// Joins the advance with the ink, so that glyphs reaching past either end are counted. With an
// advance of 40 and ink from -1.2 to 40.6, the span is -1.2 to 40.6. Text without ink, such as
// spaces, still counts its advance.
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
  // Each end is rounded outwards: -1.2 and 40.6 become -2 and 41, so 43 pixels.
  return static_cast<int>(std::ceil(s.right) - std::floor(s.left));
}

}  // namespace

int TextExtent(const QFont& font, const QString& text, const QPaintDevice* device) {
  return Pixels(TextSpan(font, text, device));
}

namespace {

struct Fitted {
  QFont font;
  Span span;  // of the text in that font
};

// Takes the first of these that fits: the base font, its condensed face at the same size, then
// sizes one pixel smaller each time. A condensed face once chosen is kept while shrinking. If
// nothing fits, the last font tried is returned with its span, so the result can still be wider
// than asked.
Fitted Fit(const QFont& base, const QString& text, int width, const QPaintDevice* device) {
  Fitted f{base, TextSpan(base, text, device)};
  if (Pixels(f.span) <= width) return f;
  if (const QString condensed = CondensedFace(base); !condensed.isEmpty()) {
    f.font.setFamily(condensed);
    f.span = TextSpan(f.font, text, device);
    if (Pixels(f.span) <= width) return f;
  }
  for (int px = PixelSize(base) - 1; px >= kMinFittedPixelSize; --px) {
    f.font.setPixelSize(px);
    f.span = TextSpan(f.font, text, device);
    if (Pixels(f.span) <= width) return f;
  }
  return f;
}

void DrawSpan(QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text,
              const QFont& font, const Span& s) {
  const int left = static_cast<int>(std::floor(s.left));
  const int right = static_cast<int>(std::ceil(s.right));
  // Places the text origin so that the rounded span, not the advance, meets the edge. In a
  // rectangle at x 10 and 100 wide, a span of -2 to 41 gets origin 69 on the right, 10 + 28 + 2 =
  // 40 in the centre and 12 on the left.
  int origin;
  if (alignment & Qt::AlignRight)
    origin = rect.x() + rect.width() - right;
  else if (alignment & Qt::AlignHCenter)
    origin = rect.x() + (rect.width() - (right - left)) / 2 - left;
  else
    origin = rect.x() - left;
  painter.setFont(font);
  // The box starts at the origin, which is already aligned, hence AlignLeft below. Ink to the left
  // of it lies outside the box and is drawn only because of TextDontClip. The width is kept at 1
  // or more for empty text.
  const QRectF box(origin, rect.y(), std::max(right, 1), rect.height());
  painter.drawText(box,
                   static_cast<int>((alignment & Qt::AlignVertical_Mask) | Qt::AlignLeft) |
                       Qt::TextSingleLine | Qt::TextDontClip,
                   text);
}

}  // namespace

QFont FitTextFont(const QFont& base, const QString& text, int width, const QPaintDevice* device) {
  return Fit(base, text, width, device).font;
}

void DrawFittedText(QPainter& painter, const QRect& rect, Qt::Alignment alignment,
                    const QString& text, const QFont& font) {
  DrawSpan(painter, rect, alignment, text, font, TextSpan(font, text, painter.device()));
}

// ---- TFittedLabel ----

QFont TFittedLabel::DrawnFont() const {
  const int width = contentsRect().width();
  // Fitting may measure the text many times, so the font is kept until the text, the label's own
  // font or the width changes.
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
  // The inactive colours are not used, so the text looks the same when its window loses focus.
  p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
  // visualAlignment turns leading and trailing into real left and right for the layout direction;
  // DrawSpan does not mirror anything itself.
  DrawFittedText(p, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), text(),
                 DrawnFont());
}

// ---- TFittedTextDelegate ----

namespace {

// The text rectangle of an initialised option, less the text margins the
// style's own item drawing keeps.
QRect CellTextRect(const QStyleOptionViewItem& opt, const QStyle* style) {
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
  return style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget)
      .adjusted(margin, 0, -margin, 0);
}

const QStyle* StyleOf(const QStyleOptionViewItem& opt) {
  return opt.widget ? opt.widget->style() : QApplication::style();
}

}  // namespace

// Works out the text, rectangle, alignment and font as paint does, but draws nothing. The steps
// are repeated there, so a change to one must be made in the other, or callers get a layout that
// differs from what is shown.
TFittedTextDelegate::CellText TFittedTextDelegate::Layout(const QStyleOptionViewItem& option,
                                                          const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  CellText c;
  c.text = opt.text;
  c.rect = CellTextRect(opt, StyleOf(opt));
  c.alignment = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
  c.font = FitTextFont(opt.font, c.text, c.rect.width(), opt.widget);
  return c;
}

// Layout() and the drawing in one pass: this runs for every cell shown.
void TFittedTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QStyle* style = StyleOf(opt);
  const QString text = opt.text;
  // Taken while opt.text is still set, since a style may lay out the cell by its text, which is
  // cleared below.
  const QRect rect = CellTextRect(opt, style);
  const Qt::Alignment alignment = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
  // Fit rather than FitTextFont, because it also returns the span and DrawSpan then need not
  // measure again.
  const Fitted fitted = Fit(opt.font, text, rect.width(), opt.widget);

  opt.text.clear();  // background, selection and focus from the style; the text from here
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

  QPalette::ColorGroup group = QPalette::Disabled;
  if (opt.state & QStyle::State_Enabled)
    group = (opt.state & QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
  painter->save();
  // DrawSpan does not clip, so text too wide even in the smallest font would otherwise run into
  // the neighbouring cells.
  painter->setClipRect(opt.rect);
  painter->setPen(opt.palette.color(
      group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
  DrawSpan(*painter, rect, alignment, text, fitted.font, fitted.span);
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
  // Everything but a header label with text goes to the base style unchanged.
  if (element != CE_HeaderLabel || !header || header->text.isEmpty()) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  painter->save();
  // The base style still draws the label; only the painter's font is exchanged, and the restore
  // below keeps it from carrying over to whatever is painted next.
  painter->setFont(LabelFont(*header, painter->font(), widget));
  QProxyStyle::drawControl(element, option, painter, widget);
  painter->restore();
}

}  // namespace vorn
