// SPDX-License-Identifier: GPL-3.0-or-later
// The layout's fonts are asked for under the faces the application's
// substitutions give their families. What is drawn must not change: each
// one resolves to the face, size and weight the family name resolves to,
// and draws a text pixel for pixel as the font under that name does.

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "app/app_setup.h"
#include "app/layout_util.h"

using namespace vorn;

namespace {

QImage Drawn(const QFont& font, const QString& text) {
  QImage img(200, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setPen(Qt::black);
  p.setFont(font);
  p.drawText(QPoint(2, 28), text);
  return img;
}

}  // namespace

class TestLayoutFonts : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { SetUpApplication(*qApp); }

  void sameFace_data() {
    QTest::addColumn<QByteArray>("family");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("text");
    // Every family, size and weight of the main window's layout.
    QTest::newRow("window, gauge 1") << QByteArray("MS Sans Serif") << 11 << false << "37%";
    QTest::newRow("gauge 2") << QByteArray("MS Sans Serif") << 8 << false << "100%";
    QTest::newRow("figure") << QByteArray("MS Sans Serif") << 11 << true << "123456 ";
    QTest::newRow("button") << QByteArray("Arial") << 11 << false << "Select NIC";
    QTest::newRow("IN/OUT") << QByteArray("Arial") << 11 << true << "OUT";
    QTest::newRow("kbps") << QByteArray("Arial") << 9 << false << "kbps";
    QTest::newRow("grid") << QByteArray("Arial Narrow") << 13 << false << "kbps avg out";
    QTest::newRow("static text") << QByteArray("Arial Narrow") << 11 << false << " Current";
  }
  void sameFace() {
    QFETCH(QByteArray, family);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFETCH(QString, text);
    const QFont named = PixelFont(family.constData(), pixels, bold);
    const QFont asked = SubstitutedPixelFont(family.constData(), pixels, bold);
    QVERIFY2(asked.family() != named.family(), "the family is asked for under its substitute");
    const QFontInfo n(named), a(asked);
    QCOMPARE(a.family(), n.family());
    QCOMPARE(a.styleName(), n.styleName());
    QCOMPARE(a.pixelSize(), n.pixelSize());
    QCOMPARE(a.bold(), n.bold());
    QCOMPARE(Drawn(asked, text), Drawn(named, text));
  }

  // A family without substitution is asked for as it is.
  void unsubstituted() {
    const QFont f = SubstitutedPixelFont("Liberation Serif", 12, true);
    QCOMPARE(f.family(), QStringLiteral("Liberation Serif"));
    QCOMPARE(f.pixelSize(), 12);
    QVERIFY(f.bold());
  }
};

QTEST_MAIN(TestLayoutFonts)
#include "test_layout_fonts.moc"
