// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/usage_graph.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace vorn::usage {

namespace {

const QColor kInColor(0x1f, 0x6f, 0xb4);
const QColor kOutColor(0xc8, 0x4b, 0x11);

QString TimeText(const QString& format, int64_t t) {
  return QDateTime::fromSecsSinceEpoch(t).toString(format);
}

QString PointTime(GraphRange range, const GraphPoint& p) {
  const int64_t len = p.endUtc - p.startUtc;
  switch (range) {
    case GraphRange::TenMinutes:
      if (p.live && len == 1) return TimeText("HH:mm:ss", p.startUtc);
      return TimeText("HH:mm:ss", p.startUtc) + QString::fromUtf8("–") +
             TimeText("HH:mm:ss", p.endUtc);
    case GraphRange::Day:
      return TimeText("d MMM, HH:mm", p.startUtc) + QString::fromUtf8("–") +
             TimeText("HH:mm", p.endUtc);
    case GraphRange::Month:
      return TimeText("ddd d MMM, HH:mm", p.startUtc) + QString::fromUtf8("–") +
             TimeText("HH:mm", p.endUtc);
    case GraphRange::Year:
      return TimeText("ddd d MMM yyyy", p.startUtc);
  }
  return {};
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

class GraphAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit GraphAccessible(UsageGraph* g) : QAccessibleWidget(g, QAccessible::Chart) {}
  UsageGraph* graph() const { return static_cast<UsageGraph*>(widget()); }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        return QStringLiteral("Traffic graph");
      case QAccessible::Description:
        return graph()->Description();
      case QAccessible::Value:
        return graph()->LatestText();
      default:
        return QAccessibleWidget::text(t);
    }
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  // The latest inbound rate in kbps; the text says both directions.
  QVariant currentValue() const override { return graph()->LatestRxKbps(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return graph()->Series().maxKbps; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 1.0; }
};

QAccessibleInterface* GraphFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("vorn::usage::UsageGraph") && object && object->isWidgetType())
    return new GraphAccessible(static_cast<UsageGraph*>(object));
  return nullptr;
}

}  // namespace

void InstallGraphAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(GraphFactory);
}

UsageGraph::UsageGraph(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("Traffic graph"));
}

void UsageGraph::SetSeries(GraphSeries series, const QString& interfaceName, bool appended) {
  const bool described = series.range != series_.range || interfaceName != interfaceName_;
  const QRect plot = PlotRect();
  const int64_t oldFrom = series_.fromUtc;
  const RateAxis oldAxis = axis_;
  const bool hadReadout = ReadoutIndex().has_value();
  // The time axis on screen, to tell which of its labels the move keeps.
  std::optional<TimeAxis> before;
  if (appended && isVisible()) before = TimeAxisLayout();
  series_ = std::move(series);
  interfaceName_ = interfaceName;
  if (described) keyIndex_.reset();
  if (keyIndex_ && *keyIndex_ >= series_.points.size()) keyIndex_.reset();
  const QRect now = PlotRect();
  // Points only added at the right, the same axis, nothing drawn over the
  // plot: what is drawn moves left by whole pixels, so the window system
  // moves it and only the new columns are painted, and the time labels
  // where one comes in or goes out (their times have fixed pixels too, so
  // the others move with the picture). A second of the live range then
  // costs a strip, not the whole graph.
  const int64_t dx = PixelOf(series_.fromUtc) - PixelOf(oldFrom);
  const QRect inner = plot.adjusted(1, 0, 0, 0);
  if (before && !described && !hadReadout && !ReadoutIndex() && now == plot &&
      axis_.ticks == oldAxis.ticks && axis_.step == oldAxis.step && dx >= 0 &&
      dx < inner.width() - 8) {
    // Not the last row: the focus frame's, which stays.
    const int moved = height() - 1 - inner.top();
    if (dx > 0)
      scroll(static_cast<int>(-dx), 0, QRect(inner.left(), inner.top(), inner.width(), moved));
    // The newest point and the step to it, as tall as the columns the move
    // uncovers: one rectangle to paint, not two.
    update(QRect(inner.right() - static_cast<int>(dx) - 6, inner.top(), static_cast<int>(dx) + 7,
                 moved));
    const QRegion labels = TimeLabelsChanged(*before, static_cast<int>(dx));
    if (!labels.isEmpty()) update(labels);
  } else {
    update();
  }
  NotifyAccessible(described);
}

void UsageGraph::SetByteUnits(ByteUnits units) {
  units_ = units;
  update();
}

void UsageGraph::InvalidateLayout() {
  leftMargin_ = -1;
  labels_.clear();
  timeAxis_.reset();
  ticks_ = {};
}

const UsageGraph::Label& UsageGraph::LabelOf(const QString& text) const {
  // The time labels of a range come and go as it moves on; a few hundred
  // cover every range, so the cache starts again rather than grow.
  if (labels_.size() > 512) labels_.clear();
  auto it = labels_.find(text);
  if (it == labels_.end()) {
    Label l{QStaticText(text), fontMetrics().horizontalAdvance(text)};
    l.text.setTextFormat(Qt::PlainText);
    l.text.prepare(QTransform(), font());
    it = labels_.insert(text, l);
  }
  return *it;
}

const UsageGraph::TimeAxis& UsageGraph::TimeAxisLayout() const {
  const QRect plot = PlotRect();
  if (timeAxis_ && timeAxis_->range == series_.range && timeAxis_->fromUtc == series_.fromUtc &&
      timeAxis_->toUtc == series_.toUtc && timeAxis_->plot == plot)
    return *timeAxis_;
  TimeAxis a;
  a.range = series_.range;
  a.fromUtc = series_.fromUtc;
  a.toUtc = series_.toUtc;
  a.plot = plot;
  // Ticks no closer than their widest text and a gap.
  const QString sample = series_.range == GraphRange::Month  ? QStringLiteral("30 Sep")
                         : series_.range == GraphRange::Year ? QStringLiteral("2026")
                                                             : QStringLiteral("00:00");
  const double span = static_cast<double>(series_.toUtc - series_.fromUtc);
  const double minSpacing = (LabelOf(sample).width + 16) * span / std::max(1, plot.width());
  const int textHeight = fontMetrics().height();
  // The ticks of the ten minutes and the day are round times whatever the
  // edges: worked out for a span ahead, the live range reads them from
  // there for the next ten minutes instead of asking the clock's zone for
  // each tick every second.
  const bool reusable = series_.range == GraphRange::TenMinutes || series_.range == GraphRange::Day;
  TickCache& c = ticks_;
  if (c.range != series_.range || c.minSpacing != minSpacing || series_.fromUtc < c.fromUtc ||
      series_.toUtc > c.toUtc || (!reusable && series_.fromUtc != c.fromUtc) ||
      (!reusable && series_.toUtc != c.toUtc)) {
    c.range = series_.range;
    c.minSpacing = minSpacing;
    c.fromUtc = series_.fromUtc;
    c.toUtc = series_.toUtc + (reusable ? series_.toUtc - series_.fromUtc : 0);
    c.ticks.clear();
    for (const TimeTick& t : TimeTicks(c.range, c.fromUtc, c.toUtc, minSpacing)) {
      const Label& label = LabelOf(Q(t.label));
      c.ticks.push_back({t.utc, label.text, label.width});
    }
  }
  int lastRight = -1000000;
  for (const CachedTick& t : c.ticks) {
    if (t.utc < series_.fromUtc || t.utc >= series_.toUtc) continue;
    const int x = static_cast<int>(std::lround(XOf(t.utc)));
    // Inside the frame only: its columns are not moved with the picture.
    if (x > plot.left() && x < plot.right()) a.gridX.push_back(x);
    const int w = t.width;
    const int left = x - w / 2;
    if (left < plot.left() || left <= lastRight + 6 || left + w > width()) continue;
    lastRight = left + w;
    a.labels.push_back({QRect(left, plot.bottom() + 4, w, textHeight), t.text});
  }
  timeAxis_ = std::move(a);
  return *timeAxis_;
}

QRegion UsageGraph::TimeLabelsChanged(const TimeAxis& before, int dx) const {
  const TimeAxis& now = TimeAxisLayout();
  // The columns that move; a label reaching out of them stays partly behind.
  const QRect inner = before.plot.adjusted(1, 0, 0, 0);
  const auto moves = [&](const QRect& r) {
    return r.left() >= inner.left() && r.right() <= inner.right();
  };
  QRegion changed;
  std::vector<bool> kept(now.labels.size(), false);
  for (const PlacedLabel& b : before.labels) {
    const QRect moved = b.rect.translated(-dx, 0);
    bool same = false;
    if (moves(b.rect) && moves(moved)) {
      for (std::size_t i = 0; i < now.labels.size() && !same; ++i) {
        if (kept[i] || now.labels[i].rect != moved || now.labels[i].text.text() != b.text.text())
          continue;
        kept[i] = same = true;
      }
    }
    if (!same) changed += b.rect.united(moved);
  }
  for (std::size_t i = 0; i < now.labels.size(); ++i)
    if (!kept[i]) changed += now.labels[i].rect;
  return changed;
}

QRect UsageGraph::PlotRect() const {
  if (leftMargin_ >= 0 && plotFor_ == size() && layoutKbps_ == series_.maxKbps) return plot_;
  const QFontMetrics fm = fontMetrics();
  const int top = fm.height() + 8;
  const int bottom = fm.height() + 8;
  const int plotHeight = std::max(10, height() - top - bottom);
  // About one rate label per two and a half lines of text.
  const int maxTicks = std::max(1, plotHeight / (fm.height() * 5 / 2));
  axis_ = MakeRateAxis(series_.maxKbps, maxTicks);
  int widest = 0;
  for (const std::string& l : axis_.labels) widest = std::max(widest, fm.horizontalAdvance(Q(l)));
  leftMargin_ = widest + 10;
  const int right = fm.horizontalAdvance(QStringLiteral("0000")) / 2 + 4;
  plot_ = QRect(leftMargin_, top, std::max(10, width() - leftMargin_ - right), plotHeight);
  plotFor_ = size();
  layoutKbps_ = series_.maxKbps;
  return plot_;
}

// Times map to whole pixels counted from the epoch, so that one time has the
// same pixel in every series of a range and a picture can move by pixels.
int64_t UsageGraph::PixelOf(int64_t t) const {
  const int64_t w = PlotRect().width();
  const int64_t span = series_.toUtc - series_.fromUtc;
  if (span <= 0) return 0;
  const int64_t n = t * w;
  return n >= 0 ? n / span : -((-n + span - 1) / span);
}

// The pixel of the range's end (now) is the plot's last column, not the
// frame's beside it: the newest period has a column to be drawn in.
double UsageGraph::XOf(int64_t t) const {
  return PlotRect().left() + static_cast<double>(PixelOf(t) - PixelOf(series_.fromUtc) - 1);
}

int64_t UsageGraph::TimeAtX(int x) const {
  const QRect r = PlotRect();
  const int64_t span = series_.toUtc - series_.fromUtc;
  const int64_t w = r.width();
  if (span <= 0 || w <= 0) return series_.fromUtc;
  // The first second whose pixel is x.
  const int64_t pixel = PixelOf(series_.fromUtc) + (x - r.left()) + 1;
  const int64_t n = pixel * span;
  return n >= 0 ? (n + w - 1) / w : -((-n) / w);
}

std::optional<std::size_t> UsageGraph::ReadoutIndex() const {
  if (!hoverUtc_) return keyIndex_;
  // The newest point drawn in the pixel under the pointer (the one on top):
  // a point narrower than a pixel need not hold the pixel's first second.
  const int64_t end = TimeAtX(static_cast<int>(XOf(*hoverUtc_)) + 1);
  const auto& pts = series_.points;
  const auto it = std::upper_bound(pts.begin(), pts.end(), end - 1,
                                   [](int64_t v, const GraphPoint& p) { return v < p.startUtc; });
  if (it == pts.begin()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(it - pts.begin()) - 1;
  if (pts[i].endUtc <= *hoverUtc_) return std::nullopt;
  return i;
}

QStringList UsageGraph::ReadoutLines(std::size_t i) const {
  const GraphPoint& p = series_.points.at(i);
  QStringList lines;
  lines << PointTime(series_.range, p);
  const auto line = [&](const char* dir, double kbps, uint64_t peak, uint64_t bytes) {
    QString s = QStringLiteral("%1 %2").arg(QLatin1String(dir), Q(FormatRate(kbps)));
    if (p.endUtc - p.startUtc > 1 && peak > 0)
      s += QStringLiteral(" (peak %1)").arg(Q(FormatRate(static_cast<double>(peak))));
    s += QStringLiteral(", %1").arg(Q(FormatBytes(bytes, units_)));
    return s;
  };
  lines << line("In", p.rxKbps, p.rxPeakKbps, p.rxBytes);
  lines << line("Out", p.txKbps, p.txPeakKbps, p.txBytes);
  if (p.gapBytes) lines << QStringLiteral("Includes bytes moved while nothing was read");
  return lines;
}

QString UsageGraph::Title() const {
  const QString name = interfaceName_.isEmpty() ? QStringLiteral("No interface") : interfaceName_;
  return name + QStringLiteral(", ") + QLatin1String(ShapeOf(series_.range).name);
}

QString UsageGraph::Description() const {
  QString d = Title();
  // What the readout box shows is what a screen reader hears of the point
  // the keys (or the pointer) are on.
  if (const auto i = ReadoutIndex()) d += QStringLiteral(": ") + ReadoutLines(*i).join(QStringLiteral(", "));
  return d;
}

double UsageGraph::LatestRxKbps() const {
  return series_.points.empty() ? 0.0 : series_.points.back().rxKbps;
}

QString UsageGraph::LatestText() const {
  if (series_.points.empty()) return QStringLiteral("No data in this range");
  const GraphPoint& p = series_.points.back();
  return QStringLiteral("In %1, out %2 at %3")
      .arg(Q(FormatRate(p.rxKbps)), Q(FormatRate(p.txKbps)), PointTime(series_.range, p));
}

void UsageGraph::NotifyReadout() {
  if (!QAccessible::isActive()) return;
  const QString d = Description();
  if (d == told_) return;
  told_ = d;
  QAccessibleEvent e(this, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&e);
}

void UsageGraph::NotifyAccessible(bool descriptionChanged) {
  if (!QAccessible::isActive()) return;
  if (descriptionChanged || (ReadoutIndex() && Description() != told_)) {
    told_ = Description();
    QAccessibleEvent e(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&e);
  }
  QAccessibleValueChangeEvent v(this, LatestRxKbps());
  QAccessible::updateAccessibility(&v);
}

void UsageGraph::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // Each dirty rectangle on its own, clipped to it: a second of the live
  // range paints a strip of the plot and the time axis, and a line or path
  // clipped to a rectangle costs its part inside, where one clipped to a
  // region of several costs its whole length.
  for (const QRect& r : event->region()) {
    p.setClipRect(r);
    PaintPart(p, r);
  }
}

void UsageGraph::PaintPart(QPainter& p, const QRect& dirty) {
  p.fillRect(dirty, palette().base());
  const QRect plot = PlotRect();
  const QFontMetrics fm = fontMetrics();
  const QColor text = palette().text().color();
  QColor grid = text;
  grid.setAlpha(40);

  // Title and legend above the plot.
  p.setPen(text);
  const QRect head(plot.left(), 2, plot.width(), fm.height() + 2);
  if (dirty.intersects(head)) p.drawText(head, Qt::AlignLeft | Qt::AlignVCenter, Title());
  const int box = fm.ascent() - 2;
  int lx = head.right();
  for (const auto& [label, color] :
       {std::pair{QStringLiteral("Out"), kOutColor}, std::pair{QStringLiteral("In"), kInColor}}) {
    if (!dirty.intersects(head)) break;
    lx -= fm.horizontalAdvance(label);
    p.drawText(QRect(lx, head.top(), fm.horizontalAdvance(label), head.height()), Qt::AlignVCenter,
               label);
    lx -= box + 4;
    p.fillRect(QRect(lx, head.center().y() - box / 2, box, box), color);
    lx -= 12;
  }

  // The rate axis.
  const double top = axis_.top();
  const auto yOf = [&](double kbps) {
    return plot.bottom() + 1 - std::min(kbps, top) / top * plot.height();
  };
  const int gridLeft = std::max(plot.left(), dirty.left()),
            gridRight = std::min(plot.right(), dirty.right());
  p.setPen(grid);
  for (int i = 0; i <= axis_.ticks && gridLeft <= gridRight; ++i) {
    const int y = static_cast<int>(std::lround(yOf(i * axis_.step)));
    if (y >= dirty.top() && y <= dirty.bottom()) p.drawLine(gridLeft, y, gridRight, y);
  }
  p.setPen(text);
  for (int i = 0; i <= axis_.ticks && dirty.left() < plot.left() - 5; ++i) {
    const int y = static_cast<int>(std::lround(yOf(i * axis_.step)));
    if (!dirty.intersects(QRect(0, y - fm.height(), plot.left() - 5, 2 * fm.height()))) continue;
    const Label& label = LabelOf(Q(axis_.labels[static_cast<std::size_t>(i)]));
    p.drawStaticText(QPoint(plot.left() - 6 - label.width, y - fm.height() / 2), label.text);
  }

  // The time axis.
  const TimeAxis& timeAxis = TimeAxisLayout();
  const int lineTop = std::max(plot.top(), dirty.top()),
            lineBottom = std::min(plot.bottom(), dirty.bottom());
  if (lineTop <= lineBottom) {
    p.setPen(grid);
    for (const int x : timeAxis.gridX)
      if (x >= dirty.left() && x <= dirty.right()) p.drawLine(x, lineTop, x, lineBottom);
  }
  p.setPen(text);
  for (const PlacedLabel& l : timeAxis.labels)
    if (dirty.intersects(l.rect)) p.drawStaticText(l.rect.topLeft(), l.text);

  // The points; nothing is drawn across a gap.
  p.save();
  // Inside the frame's columns: they are not moved with the picture.
  p.setClipRect(plot.adjusted(1, 0, 0, 1) & dirty);
  p.setRenderHint(QPainter::Antialiasing, false);
  const double base = plot.bottom() + 1;
  const QRect dirtyPlot = dirty & plot.adjusted(0, 0, 1, 1);
  const double dirtyLeft = dirtyPlot.left() - 2, dirtyRight = dirtyPlot.right() + 2;
  // Only the points that reach into the rectangle: a strip of the live
  // range holds a few of its six hundred.
  const auto& pts = series_.points;
  const std::size_t first = static_cast<std::size_t>(
      std::partition_point(pts.begin(), pts.end(),
                           [&](const GraphPoint& pt) { return XOf(pt.endUtc) < dirtyLeft; }) -
      pts.begin());
  const std::size_t end = static_cast<std::size_t>(
      std::partition_point(pts.begin() + static_cast<std::ptrdiff_t>(first), pts.end(),
                           [&](const GraphPoint& pt) { return XOf(pt.startUtc) <= dirtyRight; }) -
      pts.begin());
  if (dirtyPlot.isEmpty()) {
    // Nothing of the plot to draw here.
  } else if (ShapeOf(series_.range).bars) {
    for (std::size_t i = first; i < end; ++i) {
      const GraphPoint& pt = pts[i];
      const double x0 = XOf(pt.startUtc), x1 = XOf(pt.endUtc);
      const double w = std::max(1.0, (x1 - x0) / 2);
      p.fillRect(QRectF(x0, yOf(pt.rxKbps), w, base - yOf(pt.rxKbps)), kInColor);
      p.fillRect(QRectF(x0 + w, yOf(pt.txKbps), w, base - yOf(pt.txKbps)), kOutColor);
    }
  } else {
    // Opaque fills and one-pixel cosmetic lines: the raster engine's fast
    // paths (a stroked or translucent path costs many times as much, and the
    // live range is drawn every second).
    const QColor base3 = palette().base().color();
    const QColor fill((kInColor.red() + 3 * base3.red()) / 4,
                      (kInColor.green() + 3 * base3.green()) / 4,
                      (kInColor.blue() + 3 * base3.blue()) / 4);
    QPolygonF in, out;
    const auto drawRun = [&] {
      if (in.isEmpty()) return;
      p.setPen(QPen(kInColor, 0));
      p.drawPolyline(in);
      p.setPen(QPen(kOutColor, 0));
      p.drawPolyline(out);
      in.clear();
      out.clear();
    };
    for (std::size_t i = first; i < end; ++i) {
      const GraphPoint& pt = pts[i];
      // A line runs along touching points and never across a gap.
      if (i > first && pts[i - 1].endUtc != pt.startUtc) drawRun();
      const double x0 = XOf(pt.startUtc), x1 = XOf(pt.endUtc);
      const double yi = yOf(pt.rxKbps), yo = yOf(pt.txKbps);
      // A rate that rounds to the base line fills no pixel (most seconds of
      // an idle link): no call.
      if (std::lround(yi) < std::lround(base))
        p.fillRect(QRectF(x0, yi, std::max(1.0, x1 - x0), base - yi), fill);
      in << QPointF(x0, yi) << QPointF(x1, yi);
      out << QPointF(x0, yo) << QPointF(x1, yo);
    }
    drawRun();
  }
  p.restore();
  // The frame as four fills: what drawRect strokes, at a fraction of its cost.
  {
    const int l = plot.left(), t = plot.top(), r = plot.right() + 1, b = plot.bottom() + 2;
    for (const QRect& side :
         {QRect(QPoint(l, t), QPoint(r, t)), QRect(QPoint(l, b), QPoint(r, b)),
          QRect(QPoint(l, t + 1), QPoint(l, b - 1)), QRect(QPoint(r, t + 1), QPoint(r, b - 1))})
      if (side.intersects(dirty)) p.fillRect(side, grid);
  }

  // The readout.
  if (const auto idx = ReadoutIndex()) {
    const GraphPoint& pt = series_.points[*idx];
    const int x = static_cast<int>(std::lround((XOf(pt.startUtc) + XOf(pt.endUtc)) / 2));
    p.setPen(QPen(text, 1, Qt::DashLine));
    p.drawLine(x, plot.top(), x, plot.bottom());
    const QStringList lines = ReadoutLines(*idx);
    int w = 0;
    for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
    const QSize size(w + 12, static_cast<int>(lines.size()) * fm.height() + 8);
    int bx = x + 10;
    if (bx + size.width() > plot.right()) bx = x - 10 - size.width();
    bx = std::max(bx, plot.left());
    const QRect r(QPoint(bx, plot.top() + 4), size);
    QColor back = palette().toolTipBase().color();
    p.fillRect(r, back);
    p.setPen(palette().toolTipText().color());
    p.drawRect(r.adjusted(0, 0, -1, -1));
    for (int i = 0; i < lines.size(); ++i)
      p.drawText(QRect(r.left() + 6, r.top() + 4 + i * fm.height(), w, fm.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
  }
  if (hasFocus()) {
    p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void UsageGraph::mouseMoveEvent(QMouseEvent* e) {
  const QRect plot = PlotRect();
  const QPoint pos = e->position().toPoint();
  if (plot.contains(pos))
    hoverUtc_ = TimeAtX(pos.x());
  else
    hoverUtc_.reset();
  update();
  NotifyReadout();
}

void UsageGraph::leaveEvent(QEvent*) {
  hoverUtc_.reset();
  update();
  NotifyReadout();
}

void UsageGraph::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

void UsageGraph::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) InvalidateLayout();
  QWidget::changeEvent(e);
}

void UsageGraph::keyPressEvent(QKeyEvent* e) {
  const std::size_t n = series_.points.size();
  const int range = static_cast<int>(series_.range);
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (n == 0) break;
      hoverUtc_.reset();
      if (!keyIndex_)
        keyIndex_ = n - 1;
      else if (e->key() == Qt::Key_Left && *keyIndex_ > 0)
        --*keyIndex_;
      else if (e->key() == Qt::Key_Right && *keyIndex_ + 1 < n)
        ++*keyIndex_;
      update();
      NotifyReadout();
      return;
    case Qt::Key_Home:
    case Qt::Key_End:
      if (n == 0) break;
      hoverUtc_.reset();
      keyIndex_ = e->key() == Qt::Key_Home ? 0 : n - 1;
      update();
      NotifyReadout();
      return;
    case Qt::Key_Escape:
      keyIndex_.reset();
      update();
      NotifyReadout();
      return;
    case Qt::Key_PageUp:
      if (range > 0) emit RangeRequested(static_cast<GraphRange>(range - 1));
      return;
    case Qt::Key_PageDown:
      if (range + 1 < kGraphRangeCount) emit RangeRequested(static_cast<GraphRange>(range + 1));
      return;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
      emit RangeRequested(static_cast<GraphRange>(e->key() - Qt::Key_1));
      return;
    default:
      break;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace vorn::usage
