// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One-line texts that are always drawn whole. A text wider than its
// rectangle is drawn in a condensed face of the same size (Liberation Sans
// Narrow for Liberation Sans, and so on), or else in smaller sizes of that
// face, down to kMinFittedPixelSize: never cut at the rectangle's edge.
// Widths are the font's own metrics on the device drawn on; where a glyph's
// ink reaches past its advance (a bold N, a T) the ink counts.

#include <QFont>
#include <QLabel>
#include <QProxyStyle>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

class QPaintDevice;
class QPainter;

namespace vorn {

inline constexpr int kMinFittedPixelSize = 5;

// The whole pixels the text needs in this font: from the leftmost of its
// origin and its ink to the rightmost of its advance and its ink.
int TextExtent(const QFont& font, const QString& text, const QPaintDevice* device);

// The font to draw the text with inside `width` pixels: `base` when the
// text fits, else the largest size that fits of the condensed face
// (preferred at each size) or the base face. Below kMinFittedPixelSize it
// gives up and answers that size.
QFont FitTextFont(const QFont& base, const QString& text, int width, const QPaintDevice* device);

// Draws the text in one line inside rect in the given font, placed by the
// horizontal part of alignment (left, right or centred by its extent, on
// whole pixels, so the ink stays inside) and the vertical part as
// QPainter::drawText places it.
void DrawFittedText(QPainter& painter, const QRect& rect, Qt::Alignment alignment,
                    const QString& text, const QFont& font);

// A label of one plain line whose text is fitted to its contents rectangle.
class TFittedLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // The font the current text is drawn in.
  QFont DrawnFont() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The last fit, reused while text, font and width stay the same.
  mutable QString fitText_;
  mutable QFont fitBase_;
  mutable int fitWidth_ = -1;
  mutable QFont fitFont_;
};

// Item delegate of a grid: each cell's text in one line, fitted to the
// cell's text rectangle (its width less the style's text margins).
class TFittedTextDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  struct CellText {
    QString text;
    QRect rect;  // where the text is placed
    QFont font;  // the font it is drawn in
    Qt::Alignment alignment;
  };
  // What paint() draws for the cell; option as the view gives it.
  CellText Layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

// A style for header views whose section labels are fitted to their label
// rectangles; everything else is the application style's.
class TFittedHeaderStyle : public QProxyStyle {
  Q_OBJECT

 public:
  TFittedHeaderStyle();

  // The font a section label of the header option is drawn in, given the
  // font the header paints with.
  QFont LabelFont(const QStyleOptionHeader& option, const QFont& font, const QWidget* widget) const;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

}  // namespace vorn
