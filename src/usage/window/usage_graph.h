// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The history graph of one interface: in and out over one range, drawn with
// QPainter (a step line per run of touching points, bars for days), a rate
// axis in kbps at round steps, and a readout of the point under the pointer
// or the keyboard cursor. Screen readers get its range, interface and the
// latest values through its accessible interface.

#include <QHash>
#include <QStaticText>
#include <QWidget>
#include <optional>
#include <vector>

#include "usage/window/graph_model.h"
#include "usage/window/usage_units.h"

namespace vorn::usage {

class UsageGraph : public QWidget {
  Q_OBJECT

 public:
  explicit UsageGraph(QWidget* parent = nullptr);

  // appended: the same series with points added at the right and the range
  // moved on (the live seconds); what is drawn may then be moved, not redrawn.
  void SetSeries(GraphSeries series, const QString& interfaceName, bool appended = false);
  const GraphSeries& Series() const { return series_; }
  QString InterfaceName() const { return interfaceName_; }
  void SetByteUnits(ByteUnits units);

  // The rectangle the points are drawn in.
  QRect PlotRect() const;
  // The point the readout shows (pointer or keyboard), if any.
  std::optional<std::size_t> ReadoutIndex() const;
  // The readout's text lines for a point, and the text of the latest point
  // ("in 120 kbps, out 8 kbps at 14:02:05"), as screen readers get them.
  QStringList ReadoutLines(std::size_t index) const;
  QString LatestText() const;
  QString Title() const;  // "eth0, Last 24 hours", drawn above the plot
  // The title, and while a point is read out (pointer or arrow keys) its
  // lines: "…: 14:05, In 1.2 Mbps, 9.0 MB, Out …".
  QString Description() const;
  double LatestRxKbps() const;

  QSize sizeHint() const override { return {640, 260}; }
  QSize minimumSizeHint() const override { return {320, 160}; }

 signals:
  // Page Up/Down (the range before or after) and 1-4 on the focused graph.
  void RangeRequested(vorn::usage::GraphRange range);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  int64_t TimeAtX(int x) const;
  double XOf(int64_t t) const;
  int64_t PixelOf(int64_t t) const;
  void NotifyAccessible(bool descriptionChanged);
  void NotifyReadout();  // the readout moved: a new description when it differs
  void InvalidateLayout();
  void PaintPart(QPainter& p, const QRect& dirty);
  // A label laid out once: the live range draws the same few every second.
  struct Label {
    QStaticText text;
    int width = 0;
  };
  const Label& LabelOf(const QString& text) const;
  // The time axis of the current series: where its grid lines and labels
  // go, worked out once per series, not once per painted rectangle.
  struct PlacedLabel {
    QRect rect;
    QStaticText text;
  };
  struct TimeAxis {
    GraphRange range{};
    int64_t fromUtc = 0, toUtc = 0;
    QRect plot;
    std::vector<int> gridX;
    std::vector<PlacedLabel> labels;
  };
  const TimeAxis& TimeAxisLayout() const;
  struct CachedTick {
    int64_t utc = 0;
    QStaticText text;
    int width = 0;
  };
  struct TickCache {
    GraphRange range{};
    double minSpacing = -1;
    int64_t fromUtc = 0, toUtc = 0;  // the ticks of [from, to)
    std::vector<CachedTick> ticks;
  };
  // Where the labels of the axis before (moved by dx with the picture) and
  // of the current one differ.
  QRegion TimeLabelsChanged(const TimeAxis& before, int dx) const;

  GraphSeries series_;
  QString interfaceName_;
  ByteUnits units_ = ByteUnits::SI;
  std::optional<int64_t> hoverUtc_;      // the pointer's time
  std::optional<std::size_t> keyIndex_;  // the keyboard cursor's point
  QString told_;  // the description screen readers were last told of
  // The layout, worked out once per size and highest rate.
  mutable int leftMargin_ = -1;
  mutable double layoutKbps_ = -1;
  mutable RateAxis axis_;
  mutable QRect plot_;
  mutable QSize plotFor_;
  mutable QHash<QString, Label> labels_;
  mutable std::optional<TimeAxis> timeAxis_;
  mutable TickCache ticks_;
};

// Screen readers see the graph as a chart with a value: once per program.
void InstallGraphAccessibility();

}  // namespace vorn::usage
