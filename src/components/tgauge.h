// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

namespace vorn {

// A horizontal bar gauge over the range 0..MaxValue with a one-pixel black
// frame; the whole percentage is printed in the middle, every text pixel
// inverting what lies beneath it. Assistive technologies see a progress
// bar whose value is that percentage.
class TGauge : public QWidget {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent = nullptr);

  int32_t MaxValue() const { return maxValue_; }
  // A maximum below the progress lowers the progress to it; below 0 counts as 0.
  void SetMaxValue(int32_t value);

  int32_t Progress() const { return progress_; }
  // Clamped to 0..MaxValue.
  void SetProgress(int32_t value);

  // 0 when the maximum is 0, else Progress * 100 / MaxValue, truncated.
  int PercentDone() const;

  QColor ForeColor() const { return foreColor_; }
  void SetForeColor(const QColor& c);
  QColor BackColor() const { return backColor_; }
  void SetBackColor(const QColor& c);

  // The percentage text and the font it is drawn in at the current size:
  // the widget's font, narrowed where the text would not fit inside the frame.
  QString PercentText() const;
  QFont TextFont() const;

  // Pixels of the bar inside the frame for the given inner width.
  static int BarWidth(int innerWidth, int percent) { return innerWidth * percent / 100; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PercentChanged();  // repaints and tells assistive technologies

  int32_t maxValue_ = 100;
  int32_t progress_ = 0;
  QColor foreColor_ = Qt::black;
  QColor backColor_ = Qt::white;
  QImage image_;  // painted into, then drawn: raster operations need a raster device
  // The last fit of the text, reused while text, font and width stay the same.
  mutable QString fitText_;
  mutable QFont fitBase_;
  mutable int fitWidth_ = -1;
  mutable QFont fitFont_;
};

}  // namespace vorn
