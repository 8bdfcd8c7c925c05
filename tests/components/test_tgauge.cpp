// SPDX-License-Identifier: GPL-3.0-or-later
// The gauge: clamping of Progress by MaxValue, the truncated percentage,
// and the picture: frame, bar, background and inverted text.

#include <QPainter>
#include <QtTest>
#include <climits>

#include "components/fitted_text.h"
#include "components/tgauge.h"
#include "support/paint_counter.h"

using vorn::TGauge;

namespace {

const QColor kFore(255, 0, 0), kBack(255, 255, 230);

QColor Inverted(const QColor& c) {
  return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

// The gauge's size and colours as the window sets them; withFont also its
// 11 px Liberation Sans.
void SetUp(TGauge& g, int width, bool withFont) {
  g.resize(width, 13);
  g.SetForeColor(kFore);
  g.SetBackColor(kBack);
  if (!withFont) return;
  QFont f("Liberation Sans");
  f.setPixelSize(11);
  g.setFont(f);
}

QImage Picture(TGauge& g) {
  return g.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels of colour c, cropped to where they are (white elsewhere).
QImage Mask(const QImage& img, const QColor& c) {
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) == c) r |= QRect(x, y, 1, 1);
  QImage m(r.size(), QImage::Format_Mono);
  m.fill(0);
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x)
      if (img.pixelColor(r.x() + x, r.y() + y) == c) m.setPixel(x, y, 1);
  return m;
}

}  // namespace

class TestTGauge : public QObject {
  Q_OBJECT

 private slots:
  void clamping_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("percent");
    QTest::newRow("inside") << 200 << 50 << 50 << 25;
    QTest::newRow("at the maximum") << 200 << 200 << 200 << 100;
    QTest::newRow("above the maximum") << 200 << 300 << 200 << 100;
    QTest::newRow("negative") << 200 << -5 << 0 << 0;
    QTest::newRow("maximum 0") << 0 << 10 << 0 << 0;
    QTest::newRow("truncated, not rounded") << 3 << 2 << 2 << 66;
    QTest::newRow("just below a whole percent") << 1000 << 999 << 999 << 99;
    QTest::newRow("large values") << INT_MAX << INT_MAX - 1 << INT_MAX - 1 << 99;
    QTest::newRow("large progress of a larger maximum")
        << INT_MAX << 1073741824 << 1073741824 << 50;
  }
  void clamping() {
    QFETCH(int, max);
    QFETCH(int, progress);
    QFETCH(int, shown);
    QFETCH(int, percent);
    TGauge g;
    g.SetMaxValue(max);
    g.SetProgress(progress);
    QCOMPARE(g.Progress(), shown);
    QCOMPARE(g.PercentDone(), percent);
  }

  // Lowering the maximum below the progress lowers the progress.
  void maximumLowersProgress() {
    TGauge g;
    g.SetMaxValue(200);
    g.SetProgress(150);
    g.SetMaxValue(100);
    QCOMPARE(g.Progress(), 100);
    g.SetMaxValue(300);
    QCOMPARE(g.Progress(), 100);
    QCOMPARE(g.PercentDone(), 33);
    g.SetMaxValue(-1);
    QCOMPARE(g.MaxValue(), 0);
    QCOMPARE(g.Progress(), 0);
  }

  // A shown gauge repaints when its percentage changes, and only then:
  // most ticks move the figures without moving the bar.
  void repaintsOnlyForANewPercentage_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("newMax");
    QTest::addColumn<int>("newProgress");
    QTest::addColumn<bool>("repainted");
    QTest::newRow("progress within the same percent") << 1000 << 100 << 1000 << 109 << false;
    QTest::newRow("progress to the next percent") << 1000 << 100 << 1000 << 110 << true;
    QTest::newRow("progress down a percent") << 1000 << 100 << 1000 << 99 << true;
    QTest::newRow("maximum up, same percent") << 1000 << 105 << 1005 << 105 << false;
    QTest::newRow("maximum up, a percent less") << 1000 << 100 << 1005 << 100 << true;
    QTest::newRow("maximum below the progress") << 200 << 150 << 100 << 100 << true;
    QTest::newRow("empty gauge, new maximum") << 0 << 0 << 5000 << 0 << false;
    QTest::newRow("nothing changes") << 300 << 7 << 300 << 7 << false;
  }
  void repaintsOnlyForANewPercentage() {
    QFETCH(int, max);
    QFETCH(int, progress);
    QFETCH(int, newMax);
    QFETCH(int, newProgress);
    QFETCH(bool, repainted);
    TGauge g;
    g.resize(120, 13);
    g.SetMaxValue(max);
    g.SetProgress(progress);
    vorn::test::PaintCounter counter(&g);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QTRY_VERIFY(counter.Count() > 0);
    QCoreApplication::processEvents();
    counter.Reset();
    g.SetMaxValue(newMax);
    g.SetProgress(newProgress);
    QCOMPARE(g.MaxValue(), newMax);
    QCOMPARE(g.Progress(), newProgress);
    QTest::qWait(50);
    QCOMPARE(counter.Count() > 0, repainted);
    // And what it shows is the new percentage.
    g.update();
    QTest::qWait(50);
    QCOMPARE(Picture(g), [&] {
      TGauge fresh;
      fresh.resize(g.size());
      fresh.SetMaxValue(newMax);
      fresh.SetProgress(newProgress);
      return Picture(fresh);
    }());
  }

  // Every pixel inside the frame is the bar's colour, the background's, or
  // the inverse of one of them (the text); the bar covers the truncated
  // share of the inner width in every row.
  void picture_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("barColumns");
    QTest::newRow("half, text across the bar's end") << 200 << 100 << 198 << 98;
    QTest::newRow("empty") << 200 << 0 << 198 << 0;
    QTest::newRow("full") << 1000 << 1000 << 198 << 196;
    QTest::newRow("maximum 0") << 0 << 0 << 198 << 0;
    QTest::newRow("99.9 per cent shows 99") << 1000 << 999 << 102 << 99;
    QTest::newRow("a third of 301 inner pixels") << 3 << 1 << 303 << 99;
  }
  void picture() {
    QFETCH(int, max);
    QFETCH(int, progress);
    QFETCH(int, width);
    QFETCH(int, barColumns);
    TGauge g;
    SetUp(g, width, true);
    g.SetMaxValue(max);
    g.SetProgress(progress);
    const QImage img = Picture(g);
    QCOMPARE(img.size(), QSize(width, 13));
    for (int x = 0; x < width; ++x) {
      QCOMPARE(img.pixelColor(x, 0), QColor(Qt::black));
      QCOMPARE(img.pixelColor(x, 12), QColor(Qt::black));
    }
    for (int y = 0; y < 13; ++y) {
      QCOMPARE(img.pixelColor(0, y), QColor(Qt::black));
      QCOMPARE(img.pixelColor(width - 1, y), QColor(Qt::black));
    }
    int textPixels = 0;
    bool textOverBar = false, textOverBack = false;
    for (int y = 1; y < 12; ++y) {
      int bar = 0;
      for (int x = 1; x < width - 1; ++x) {
        const QColor c = img.pixelColor(x, y);
        const bool inBar = x - 1 < barColumns;
        const QColor under = inBar ? kFore : kBack;
        if (c == Inverted(under)) {
          ++textPixels;
          (inBar ? textOverBar : textOverBack) = true;
        } else {
          QVERIFY2(c == under,
                   qPrintable(QString("pixel %1,%2 is %3").arg(x).arg(y).arg(c.name())));
        }
        if (inBar) ++bar;
      }
      QCOMPARE(bar, barColumns);
    }
    QVERIFY(textPixels > 10);  // the percentage is drawn
    if (barColumns == 98) QVERIFY(textOverBar && textOverBack);
    if (barColumns == 0) QVERIFY(!textOverBar);
  }

  // "100%" over a full bar in gauges too narrow for the text in the
  // gauge's font: it is drawn narrower, whole, and inside the frame.
  void narrowGaugeText_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("narrowed");
    QTest::newRow("layout width") << 198 << false;
    QTest::newRow("a little too narrow") << 28 << true;
    QTest::newRow("far too narrow") << 16 << true;
  }
  void narrowGaugeText() {
    QFETCH(int, width);
    QFETCH(bool, narrowed);
    TGauge g;
    SetUp(g, width, true);
    g.SetMaxValue(100);
    g.SetProgress(100);
    QCOMPARE(g.PercentText(), QString("100%"));
    const QFont drawn = g.TextFont();
    QCOMPARE(drawn.pixelSize() < 11 || drawn.family() != g.font().family(), narrowed);
    QVERIFY(vorn::TextExtent(drawn, g.PercentText(), &g) <= width - 2);

    // Against the text drawn the same way with room to spare.
    QImage ref(400, 11, QImage::Format_RGB32);
    ref.fill(kFore);
    {
      QPainter p(&ref);
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      p.setPen(Qt::white);
      vorn::DrawFittedText(p, QRect(100, 0, 200, 11), Qt::AlignCenter, g.PercentText(), drawn);
    }
    const QImage shown = Mask(Picture(g).copy(1, 1, width - 2, 11), Inverted(kFore));
    const QImage whole = Mask(ref, Inverted(kFore));
    QVERIFY(!whole.isNull());
    QCOMPARE(shown.size(), whole.size());
    QVERIFY(shown == whole);
  }

  // The text is centred: its inverted pixels balance around the middle.
  void textIsCentred() {
    TGauge g;
    SetUp(g, 198, false);
    g.SetMaxValue(100);
    g.SetProgress(0);
    const QImage img = Picture(g);
    int minX = INT_MAX, maxX = -1, minY = INT_MAX, maxY = -1;
    for (int y = 1; y < 12; ++y)
      for (int x = 1; x < 197; ++x)
        if (img.pixelColor(x, y) == Inverted(kBack)) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
    QVERIFY(maxX > minX);
    QVERIFY(qAbs((minX + maxX) - 197) <= 3);
    QVERIFY(qAbs((minY + maxY) - 12) <= 3);
  }
};

QTEST_MAIN(TestTGauge)
#include "test_tgauge.moc"
