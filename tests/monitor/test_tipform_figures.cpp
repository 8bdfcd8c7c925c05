// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of the strip and the grid is drawn whole: the six figure
// labels and each grid column with figures of 1 to 11 digits, the row
// captions and a MAC address, in the program's own fonts. Each case reads
// the text back from the widget, checks the room it needs in the font it
// is drawn in, and compares the widget's rendered ink with the same text
// drawn without any bound.

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

#include "components/fitted_text.h"
#include "monitor/test_tipform_fixture.h"

using namespace vorn;
using namespace vorn::test;

namespace {

QString Digits(int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += QChar('0' + (i + 1) % 10);  // 1234567890 1...
  return s;
}

// The smallest rectangle holding every pixel that differs from bg.
QRect InkRect(const QImage& img, QRgb bg) {
  QRect ink;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xffffff) != (bg & 0xffffff)) ink |= QRect(x, y, 1, 1);
  return ink;
}

QImage Ink(const QImage& img, QRgb bg) {
  const QRect r = InkRect(img, bg);
  return r.isEmpty() ? QImage() : img.copy(r).convertToFormat(QImage::Format_RGB32);
}

// The text drawn in the font with no edge near it, on bg, at the vertical
// place the alignment gives within a box `height` high.
QImage Reference(const QString& text, const QFont& font, QColor pen, QColor bg, int height,
                 Qt::Alignment alignment) {
  QImage img(400, height, QImage::Format_RGB32);
  img.fill(bg);
  QPainter p(&img);
  p.setPen(pen);
  DrawFittedText(p, QRect(50, 0, 300, height), (alignment & Qt::AlignVertical_Mask) | Qt::AlignLeft,
                 text, font);
  p.end();
  return Ink(img, bg.rgb());
}

// The columns holding dark text pixels (luminance below 96), whatever light
// background lies beneath.
std::pair<int, int> DarkColumns(const QImage& img) {
  int first = -1, last = -1;
  for (int x = 0; x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y)
      if (qGray(img.pixel(x, y)) < 96) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

QLabel* FigureLabel(TIPForm* f, TLabelId id) {
  switch (id) {
    case TLabelId::CurrentIn:
      return f->lbCurrentIn;
    case TLabelId::PeakIn:
      return f->lbPeakIn;
    case TLabelId::AvgIn:
      return f->lbAvgIn;
    case TLabelId::CurrentOut:
      return f->lbCurrentOut;
    case TLabelId::PeakOut:
      return f->lbPeakOut;
    case TLabelId::AvgOut:
      return f->lbAvgOut;
  }
  return nullptr;
}

constexpr TLabelId kLabels[] = {TLabelId::CurrentIn,  TLabelId::PeakIn,  TLabelId::AvgIn,
                                TLabelId::CurrentOut, TLabelId::PeakOut, TLabelId::AvgOut};

// The label shows exactly `text`, needs no more room than it has in the
// font it draws with, and its pixels are the whole text (QtTest checks).
void VerifyWholeLabel(QLabel* label, const QString& text) {
  auto* fitted = qobject_cast<TFittedLabel*>(label);
  QVERIFY2(fitted, qPrintable(label->objectName()));
  QCOMPARE(label->text(), text);
  const QFont drawn = fitted->DrawnFont();
  const int room = label->contentsRect().width();
  const int need = TextExtent(drawn, text, label);
  QVERIFY2(need <= room, qPrintable(QString("%1: '%2' needs %3 px of %4 in %5 %6px")
                                        .arg(label->objectName(), text)
                                        .arg(need)
                                        .arg(room)
                                        .arg(drawn.family())
                                        .arg(drawn.pixelSize())));
  // As large as fits: one pixel more of the face drawn in would not.
  if (drawn != label->font()) {
    QFont larger = drawn;
    larger.setPixelSize(drawn.pixelSize() + 1);
    QVERIFY2(
        larger.pixelSize() > label->font().pixelSize() || TextExtent(larger, text, label) > room,
        qPrintable(label->objectName() + ": narrowed more than needed"));
  }
  const QColor bg = label->palette().color(label->backgroundRole());
  const QColor pen = label->palette().color(label->foregroundRole());
  const QImage shown = Ink(label->grab().toImage(), bg.rgb());
  const QImage whole =
      Reference(text, drawn, pen, bg, label->contentsRect().height(), label->alignment());
  QVERIFY2(!whole.isNull(), "reference has no ink");
  QVERIFY2(shown.size() == whole.size(), qPrintable(QString("%1: ink %2x%3 shown, %4x%5 whole")
                                                        .arg(label->objectName())
                                                        .arg(shown.width())
                                                        .arg(shown.height())
                                                        .arg(whole.width())
                                                        .arg(whole.height())));
  QVERIFY2(shown == whole, qPrintable(label->objectName() + ": pixels differ from the whole text"));
}

}  // namespace

class TestTIPFormFigures : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitApp(); }

  void labels_data() {
    QTest::addColumn<int>("digits");
    for (int n = 1; n <= 11; ++n) QTest::addRow("%d digits", n) << n;
  }
  // Written as the update pass writes them: the figure and a blank.
  void labels() {
    QFETCH(int, digits);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    const QString text = Digits(digits) + ' ';
    for (TLabelId id : kLabels) f->SetLabel(id, text.toStdString());
    for (TLabelId id : kLabels) {
      QLabel* l = FigureLabel(f, id);
      VerifyWholeLabel(l, text);
      if (QTest::currentTestFailed()) return;
      // The layout stays: place, size, right alignment.
      QCOMPARE(l->size(), QSize(41, 14));
      QVERIFY(l->alignment() & Qt::AlignRight);
      // Short figures keep the layout's font.
      if (digits <= 5) QCOMPARE(static_cast<TFittedLabel*>(l)->DrawnFont(), l->font());
    }
  }

  // The fastest rate the counters can show (a 32-bit byte delta in one
  // pass: 34359738 kbps), through the accounting over fake tables.
  void largestRateThroughTheAccounting() {
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=2\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    fx.Traffic(1, 0xFFFFFFFFu, 0xFFFFFFFFu);
    Tick(f);
    QCOMPARE(f->lbCurrentIn->text(), QString("34359738 "));
    QCOMPARE(f->lbPeakOut->text(), QString("34359738 "));
    for (TLabelId id : kLabels) {
      VerifyWholeLabel(FigureLabel(f, id), FigureLabel(f, id)->text());
      if (QTest::currentTestFailed()) return;
    }
  }

  void captions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label1") << "Label1"
                            << "I N";
    QTest::newRow("Label2") << "Label2"
                            << "OUT";
  }
  void captions() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    auto* l = f->findChild<QLabel*>(name);
    QVERIFY(l);
    VerifyWholeLabel(l, text);
  }

  void gridColumns_data() {
    QTest::addColumn<int>("digits");
    for (int n = 1; n <= 11; ++n) QTest::addRow("%d digits", n) << n;
  }
  // Every column of a data row holds the figure; the MAC address of the
  // next row comes from the accounting.
  void gridColumns() {
    QFETCH(int, digits);
    FormFixture fx;
    fx.tables.ifRows[1] = MakeIfRow(2, "eth0", 0, 0, {0x36, 0xAB, 0x4A, 0x30, 0xE2, 0xEC});
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->Freeze1->trigger();  // no tick rewrites the cells
    f->AdapterView1->trigger();
    TStringGrid* grid = f->sgMIB;
    const QString figure = Digits(digits);
    for (int c = 0; c < kGridColumns; ++c) grid->SetCell(c, 1, figure.toStdString());
    grid->Model()->Flush();
    QCOMPARE(grid->Cell(colMAC, 2), std::string("36-AB-4A-30-E2-EC"));
    struct Case {
      int col, row;
    };
    std::vector<Case> cases;
    for (int c = 0; c < kGridColumns; ++c) cases.push_back({c, 1});
    cases.push_back({colMAC, 2});

    auto* delegate = qobject_cast<TFittedTextDelegate*>(grid->itemDelegate());
    QVERIFY(delegate);
    const QColor bg = grid->palette().color(QPalette::Base);
    for (const Case& k : cases) {
      const QModelIndex idx = grid->Model()->index(k.row - 1, k.col);
      grid->scrollTo(idx);
      QCoreApplication::processEvents();
      QStyleOptionViewItem opt;
      opt.initFrom(grid);
      opt.widget = grid;
      opt.font = grid->font();
      opt.rect = grid->visualRect(idx);
      opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
      opt.state |= QStyle::State_Enabled;
      const TFittedTextDelegate::CellText cell = delegate->Layout(opt, idx);
      const QString what = QString("column %1 row %2 '%3'").arg(k.col).arg(k.row).arg(cell.text);
      QCOMPARE(cell.text, QString::fromStdString(grid->Cell(k.col, k.row)));
      QVERIFY2(opt.rect.contains(cell.rect), qPrintable(what));
      const int need = TextExtent(cell.font, cell.text, grid);
      QVERIFY2(
          need <= cell.rect.width(),
          qPrintable(QString("%1 needs %2 px of %3").arg(what).arg(need).arg(cell.rect.width())));
      if (digits <= 8 && k.row == 1) QCOMPARE(cell.font, grid->font());

      // The cell's pixels, inside its grid lines, against the whole text.
      QRect shownRect = opt.rect;
      QVERIFY2(grid->viewport()->rect().contains(shownRect), qPrintable(what + ": not in view"));
      const QImage shown = Ink(grid->viewport()->grab(shownRect).toImage(), bg.rgb());
      const QImage whole = Reference(cell.text, cell.font, grid->palette().color(QPalette::Text),
                                     bg, opt.rect.height(), cell.alignment);
      QVERIFY2(!whole.isNull() && shown.size() == whole.size(),
               qPrintable(QString("%1: ink %2x%3 shown, %4x%5 whole")
                              .arg(what)
                              .arg(shown.width())
                              .arg(shown.height())
                              .arg(whole.width())
                              .arg(whole.height())));
      QVERIFY2(shown == whole, qPrintable(what + ": pixels differ from the whole text"));
    }
  }

  // The header row's texts ("Peak out/sec" is wider than its 63-pixel
  // column in the grid's font): fitted to each section's label rectangle.
  void headers() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->AdapterView1->trigger();
    QHeaderView* header = f->sgMIB->horizontalHeader();
    auto* style = qobject_cast<TFittedHeaderStyle*>(header->style());
    QVERIFY(style);
    for (int c = 0; c < kGridColumns; ++c) {
      f->sgMIB->scrollTo(f->sgMIB->Model()->index(0, c));
      QCoreApplication::processEvents();
      QStyleOptionHeader opt;
      opt.initFrom(header);
      opt.section = c;
      opt.text = f->sgMIB->Model()->headerData(c, Qt::Horizontal).toString();
      opt.textAlignment = header->defaultAlignment();
      opt.rect =
          QRect(header->sectionViewportPosition(c), 0, header->sectionSize(c), header->height());
      QVERIFY2(header->viewport()->rect().contains(opt.rect), qPrintable(opt.text));
      QStyleOptionHeader label = opt;
      label.rect = style->subElementRect(QStyle::SE_HeaderLabel, &opt, header);
      const QFont font = style->LabelFont(label, header->font(), header);
      const int need = TextExtent(font, opt.text, header);
      QVERIFY2(
          need <= label.rect.width(),
          qPrintable(
              QString("'%1' needs %2 px of %3").arg(opt.text).arg(need).arg(label.rect.width())));
      // Narrowed only where the grid's font does not fit.
      QCOMPARE(font == header->font(),
               TextExtent(header->font(), opt.text, header) <= label.rect.width());

      // The text's dark columns on screen against the text drawn on white
      // with room to spare.
      const auto shown = DarkColumns(header->viewport()->grab(label.rect).toImage());
      QImage ref(400, label.rect.height(), QImage::Format_RGB32);
      ref.fill(Qt::white);
      {
        QPainter p(&ref);
        p.setFont(font);
        style->drawItemText(&p, QRect(QPoint(0, 0), QSize(400, label.rect.height())),
                            static_cast<int>(opt.textAlignment), header->palette(), true, opt.text,
                            QPalette::ButtonText);
      }
      const auto whole = DarkColumns(ref);
      QVERIFY2(shown.first >= 0 && shown.second - shown.first == whole.second - whole.first,
               qPrintable(QString("'%1': text columns %2..%3 shown, %4..%5 whole")
                              .arg(opt.text)
                              .arg(shown.first)
                              .arg(shown.second)
                              .arg(whole.first)
                              .arg(whole.second)));
    }
  }
};

QTEST_MAIN(TestTIPFormFigures)
#include "test_tipform_figures.moc"
