// SPDX-License-Identifier: GPL-3.0-or-later
// The graph at the right end of its range, offscreen: the newest period,
// however little of it has passed, is drawn in the plot's last columns (not
// under the frame beside them), and the pointer over what is drawn there
// reads that period out, also where the period is narrower than a pixel
// and starts inside it.
#include <QtTest>

#include "usage/window/usage_graph.h"

using namespace vorn::usage;

Q_DECLARE_METATYPE(vorn::usage::GraphRange)

namespace {

// The inbound colour (0x1f6fb4) and the fill under its line, a lighter
// blue; the frame, grid and text are grey.
bool Inbound(QRgb p) {
  return qBlue(p) - qRed(p) > 30;
}
constexpr int64_t kNow = 1797000000 + 3 * 3600 + 47 * 60;

// The columns of the plot that hold the inbound colour or its fill.
QList<int> InboundColumns(const QImage& img, const QRect& plot) {
  QList<int> columns;
  for (int x = plot.left(); x <= plot.right() + 1; ++x)
    for (int y = plot.top(); y <= plot.bottom() + 1; ++y)
      if (Inbound(img.pixel(x, y))) {
        columns << x;
        break;
      }
  return columns;
}

}  // namespace

class TestUsageGraphEdges : public QObject {
  Q_OBJECT

 private slots:
  void newestPeriod_data() {
    QTest::addColumn<GraphRange>("range");
    QTest::addColumn<qint64>("period");  // its length
    QTest::addColumn<qint64>("age");     // how long ago it started
    // A pixel is 1440/~600 minutes of a day, 30/~600 days, 365/~600 days.
    QTest::newRow("minute, just begun") << GraphRange::Day << qint64(60) << qint64(10);
    QTest::newRow("minute, a pixel back") << GraphRange::Day << qint64(60) << qint64(200);
    QTest::newRow("hour, just begun") << GraphRange::Month << qint64(3600) << qint64(60);
    QTest::newRow("hour, a pixel back") << GraphRange::Month << qint64(3600) << qint64(7200);
    QTest::newRow("day, just begun") << GraphRange::Year << qint64(86400) << qint64(600);
    QTest::newRow("day, hours in") << GraphRange::Year << qint64(86400) << qint64(13 * 3600);
    QTest::newRow("day, days back") << GraphRange::Year << qint64(86400) << qint64(5 * 86400);
  }
  void newestPeriod() {
    QFETCH(GraphRange, range);
    QFETCH(qint64, period);
    QFETCH(qint64, age);
    GraphSeries s;
    s.range = range;
    s.toUtc = kNow;
    s.fromUtc = kNow - ShapeOf(range).spanSeconds;
    GraphPoint p;
    p.startUtc = kNow - age;
    p.endUtc = p.startUtc + period;
    p.rxBytes = 50'000'000;
    p.rxKbps = 4000;
    s.points.push_back(p);
    s.maxKbps = p.rxKbps;

    UsageGraph g;
    g.resize(700, 260);
    g.SetSeries(s, "eth0");
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    const QRect plot = g.PlotRect();
    const QList<int> columns = InboundColumns(g.grab().toImage(), plot);
    QVERIFY2(!columns.isEmpty(), "nothing drawn of the period");
    QVERIFY2(columns.last() <= plot.right(), "drawn over the frame");
    // The pointer over each column drawn: the period's readout.
    for (int x : columns) {
      QTest::mouseMove(&g, QPoint(x, plot.center().y()));
      QTRY_COMPARE(g.ReadoutIndex(), std::optional<std::size_t>(0));
    }
  }
};

QTEST_MAIN(TestUsageGraphEdges)
#include "test_usage_graph_edges.moc"
