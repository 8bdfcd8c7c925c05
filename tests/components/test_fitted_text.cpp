// SPDX-License-Identifier: GPL-3.0-or-later
// The fitted texts' width rule against what a painter really puts down:
// texts whose ink reaches past their advance (italic f, a left-leaning j),
// drawn into a rectangle exactly as wide as the rule says, leave no pixel of
// ink outside it, whichever way they are aligned.

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QtTest>

#include "components/fitted_text.h"

namespace {

// The columns with any pixel other than white.
struct Columns {
  int left = -1, right = -1;
};
Columns InkColumns(const QImage& img) {
  Columns c;
  for (int x = 0; x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y)
      if ((img.pixel(x, y) & 0xffffff) != 0xffffff) {
        if (c.left < 0) c.left = x;
        c.right = x;
        break;
      }
  return c;
}

}  // namespace

class TestFittedText : public QObject {
  Q_OBJECT

 private slots:
  void inkStaysInside_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("text");
    QTest::newRow("figures, upright") << "Liberation Sans" << true << false << 11 << "1,187.3";
    QTest::newRow("italic f past the advance")
        << "Liberation Serif" << false << true << 40 << "elf";
    QTest::newRow("italic j before the origin") << "DejaVu Serif" << false << true << 40 << "jet";
    QTest::newRow("bold italic, both ends") << "Liberation Sans" << true << true << 36 << "jiff";
  }
  void inkStaysInside() {
    QFETCH(QString, family);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(int, pixels);
    QFETCH(QString, text);
    if (!QFontDatabase::families().contains(family))
      QSKIP(qPrintable(family + " is not installed"));
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);

    const int margin = pixels * 2;
    QImage probe(8, 8, QImage::Format_RGB32);
    const int width = vorn::TextExtent(font, text, &probe);
    QVERIFY(width > 0);
    for (const Qt::Alignment align : {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight}) {
      QImage img(width + 2 * margin, pixels * 3, QImage::Format_RGB32);
      img.fill(Qt::white);
      const QRect rect(margin, pixels, width, pixels);
      {
        QPainter p(&img);
        p.setPen(Qt::black);
        vorn::DrawFittedText(p, rect, align | Qt::AlignVCenter, text, font);
      }
      const Columns ink = InkColumns(img);
      QVERIFY2(ink.left >= 0, "nothing drawn");
      QVERIFY2(ink.left >= rect.left() && ink.right <= rect.right(),
               qPrintable(QStringLiteral("alignment %1: ink in columns %2..%3, rectangle %4..%5")
                              .arg(int(align))
                              .arg(ink.left)
                              .arg(ink.right)
                              .arg(rect.left())
                              .arg(rect.right())));
    }
  }
};

QTEST_MAIN(TestFittedText)
#include "test_fitted_text.moc"
