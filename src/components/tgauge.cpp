// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/tgauge.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "components/fitted_text.h"

namespace vorn {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The picture shows nothing of the two values but their percentage: a new
// maximum or progress repaints only where that changes.
void TGauge::SetMaxValue(int32_t value) {
  value = std::max<int32_t>(value, 0);
  if (value == maxValue_) return;
  const int shown = PercentDone();
  maxValue_ = value;
  if (progress_ > maxValue_) progress_ = maxValue_;
  if (PercentDone() != shown) PercentChanged();
}

void TGauge::SetProgress(int32_t value) {
  value = std::clamp<int32_t>(value, 0, maxValue_);
  if (value == progress_) return;
  const int shown = PercentDone();
  progress_ = value;
  if (PercentDone() != shown) PercentChanged();
}

// A listener hears what a viewer sees: a new percentage, nothing else.
void TGauge::PercentChanged() {
  update();
  QAccessibleValueChangeEvent event(this, PercentDone());
  QAccessible::updateAccessibility(&event);
}

int TGauge::PercentDone() const {
  if (maxValue_ == 0) return 0;
  // 64-bit: Progress * 100 passes 2^31 for progress values above 21 million.
  return static_cast<int>(static_cast<int64_t>(progress_) * 100 / maxValue_);
}

void TGauge::SetForeColor(const QColor& c) {
  if (c == foreColor_) return;
  foreColor_ = c;
  update();
}

void TGauge::SetBackColor(const QColor& c) {
  if (c == backColor_) return;
  backColor_ = c;
  update();
}

QString TGauge::PercentText() const {
  return QString::asprintf("%d%%", PercentDone());
}

// Aliased: the text is XOR-ed onto the bar pixel by pixel.
QFont TGauge::TextFont() const {
  QFont f = font();
  f.setStyleStrategy(QFont::NoAntialias);
  const QString text = PercentText();
  const int width = std::max(this->width() - 2, 0);
  // Most paints show the same text in the same font and width as the last.
  if (text != fitText_ || width != fitWidth_ || f != fitBase_) {
    fitFont_ = FitTextFont(f, text, width, this);
    fitText_ = text;
    fitWidth_ = width;
    fitBase_ = f;
  }
  return fitFont_;
}

void TGauge::paintEvent(QPaintEvent*) {
  // Raster operations need a raster device: paint into an image first.
  // Kept from paint to paint while the size stays, with its paint engine.
  const qreal dpr = devicePixelRatioF();
  if (image_.size() != size() * dpr || image_.devicePixelRatio() != dpr) {
    image_ = QImage(size() * dpr, QImage::Format_RGB32);
    image_.setDevicePixelRatio(dpr);
  }
  QImage& img = image_;
  {
    QPainter p(&img);
    const QRect all = rect();
    p.fillRect(all, Qt::black);  // the frame
    const QRect inner = all.adjusted(1, 1, -1, -1);
    if (inner.width() > 0 && inner.height() > 0) {
      const int percent = PercentDone();
      const int bar = BarWidth(inner.width(), percent);
      p.fillRect(inner, backColor_);
      if (bar > 0) p.fillRect(QRect(inner.left(), inner.top(), bar, inner.height()), foreColor_);

      // Aliased text XOR-ed with white: each text pixel becomes the
      // inverse of the bar or background beneath it.
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      p.setPen(Qt::white);
      p.setClipRect(inner);
      const QFont font = TextFont();  // fitted to fitText_, the text of this percentage
      DrawFittedText(p, inner, Qt::AlignCenter, fitText_, font);
    }
  }
  QPainter(this).drawImage(0, 0, img);
}

}  // namespace vorn
