// SPDX-License-Identifier: GPL-3.0-or-later
// The program icon, drawn when asked for, answers every request as an icon
// holding its seven pixmaps does: the sizes it lists, the size it picks,
// the pixels at any size, in every mode, painted or taken as a pixmap.

#include <QApplication>
#include <QPainter>
#include <QtTest>

#include "components/program_icon.h"

using namespace vorn;

// Compares the icon from ProgramIcon with a reference QIcon filled from ProgramIconPixmap, over a
// grid of sizes, modes and states. For each row both icons get the same requests, first the size
// queries, then a pixmap, then painting through a QPainter, and the answers must be equal. The
// expected values therefore come from QIcon's own handling of stored pixmaps, not from fixed
// numbers. The metatype declarations let mode and state serve as test data columns.
Q_DECLARE_METATYPE(QIcon::Mode)
Q_DECLARE_METATYPE(QIcon::State)

namespace {
QIcon IconOfPixmaps() {
  QIcon icon;
  // Added with the defaults, Normal and Off, so the other modes and the On state are left to
  // QIcon's fallback, which the drawn icon has to match.
  for (int s : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(ProgramIconPixmap(s));
  return icon;
}

QImage Painted(const QIcon& icon, const QSize& canvas, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) {
  QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; without the fill, two equal paintings could differ.
  image.fill(Qt::transparent);
  QPainter p(&image);
  icon.paint(&p, rect, Qt::AlignCenter, mode, state);
  return image;
}
}  // namespace

class TestProgramIcon : public QObject {
  Q_OBJECT

 private slots:
  void answersAsItsPixmaps_data();
  void answersAsItsPixmaps();
};

void TestProgramIcon::answersAsItsPixmaps_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QIcon::Mode>("mode");
  QTest::addColumn<QIcon::State>("state");
  // Besides stored sizes there are ones between them (22, 40, 200), below and above them (1, 300),
  // oblong ones and an empty one.
  const QList<QSize> sizes = {{16, 16},   {24, 24},   {22, 22},   {20, 40},  {32, 32},
                              {40, 40},   {1, 1},     {0, 0},     {100, 30}, {128, 128},
                              {200, 200}, {256, 256}, {300, 300}, {512, 64}};
  const std::pair<QIcon::Mode, const char*> modes[] = {{QIcon::Normal, "normal"},
                                                       {QIcon::Disabled, "disabled"},
                                                       {QIcon::Active, "active"},
                                                       {QIcon::Selected, "selected"}};
  for (const QSize& s : sizes)
    for (const auto& [mode, name] : modes) {
      QTest::addRow("%dx%d %s", s.width(), s.height(), name) << s << mode << QIcon::Off;
      if (mode == QIcon::Normal)
        QTest::addRow("%dx%d %s on", s.width(), s.height(), name) << s << mode << QIcon::On;
    }
}

void TestProgramIcon::answersAsItsPixmaps() {
  QFETCH(QSize, size);
  QFETCH(QIcon::Mode, mode);
  QFETCH(QIcon::State, state);
  const QIcon drawn = ProgramIcon(), kept = IconOfPixmaps();
  QCOMPARE(drawn.isNull(), kept.isNull());
  QCOMPARE(drawn.availableSizes(mode, state), kept.availableSizes(mode, state));
  QCOMPARE(drawn.actualSize(size, mode, state), kept.actualSize(size, mode, state));
  const QImage want = kept.pixmap(size, mode, state).toImage();
  const QImage got = drawn.pixmap(size, mode, state).toImage();
  QCOMPARE(got.size(), want.size());
  QCOMPARE(got.convertToFormat(QImage::Format_ARGB32), want.convertToFormat(QImage::Format_ARGB32));
  if (size.isEmpty()) return;
  // Painted into a larger canvas, off its corner.
  const QRect rect(QPoint(3, 2), size);
  // A 16x16 icon gets a 23x21 canvas and covers columns 3 to 18 and rows 2 to 17, so a margin on
  // every side shows anything painted outside the rectangle.
  const QSize canvas = size + QSize(7, 5);
  QCOMPARE(Painted(drawn, canvas, rect, mode, state), Painted(kept, canvas, rect, mode, state));
}

QTEST_MAIN(TestProgramIcon)
#include "test_program_icon.moc"
