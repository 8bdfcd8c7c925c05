// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/program_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QStyleOption>
#include <iterator>

namespace vorn {

namespace {

// Colours of the classic 16-colour palette.
const QColor kBlack(0, 0, 0), kNavy(0, 0, 128), kSilver(192, 192, 192), kGrey(128, 128, 128),
    kWhite(255, 255, 255), kLime(0, 255, 0), kRed(255, 0, 0), kYellow(255, 255, 0);

// Paints in units of size / 16 pixels; every edge falls on a whole pixel.
class UnitPainter {
 public:
  UnitPainter(QPainter& p, int size) : p_(p), u_(size / 16.0) {}
  void Rect(int x, int y, int w, int h, const QColor& c) {
    p_.fillRect(QRectF(x * u_, y * u_, w * u_, h * u_), c);
  }
  void Triangle(QPointF a, QPointF b, QPointF c, const QColor& col) {
    p_.setPen(Qt::NoPen);
    p_.setBrush(col);
    p_.drawPolygon(QPolygonF({a * u_, b * u_, c * u_}));
  }

 private:
  QPainter& p_;
  qreal u_;
};

}  // namespace

QPixmap ProgramIconPixmap(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, size >= 48);
  UnitPainter u(p, size);
  // A silver meter case with a navy screen.
  u.Rect(0, 1, 16, 14, kBlack);
  u.Rect(1, 2, 14, 12, kSilver);
  u.Rect(1, 2, 14, 1, kWhite);
  u.Rect(1, 2, 1, 12, kWhite);
  u.Rect(2, 3, 12, 10, kNavy);
  // The inbound bar (lime) and the outbound bar (red) with their scales.
  u.Rect(3, 4, 10, 3, kGrey);
  u.Rect(3, 4, 7, 3, kLime);
  u.Rect(3, 9, 10, 3, kGrey);
  u.Rect(3, 9, 4, 3, kRed);
  // Down and up arrows at the bars' ends: traffic in and out.
  u.Triangle({10.5, 4}, {13.5, 4}, {12, 7}, kYellow);
  u.Triangle({10.5, 12}, {13.5, 12}, {12, 9}, kYellow);
  return pm;
}

namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The program icon at its sizes, drawn whenever a size is asked for and
// kept nowhere: the window-system and tray code take the pixmaps they need
// when an icon is set or painted, so a kept set (360 kB) would only sit in
// memory. Sizes, scaling and the disabled or selected looks are chosen as
// an icon holding the seven pixmaps would choose them.
class ProgramIconEngine final : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const QPaintDevice* device = painter->device();
    const qreal dpr = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
    painter->drawPixmap(rect, scaledPixmap(rect.size() * dpr, mode, state, dpr));
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    QSize actual = QSize(BestSize(size), BestSize(size));
    if (actual.width() > size.width() || actual.height() > size.height())
      actual.scale(size, Qt::KeepAspectRatio);
    return actual;
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm = ProgramIconPixmap(BestSize(size));
    const QSize actual = actualSize(size, mode, state);
    if (pm.size() != actual)
      pm = pm.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (mode != QIcon::Normal) {
      QStyleOption opt(0);
      opt.palette = QGuiApplication::palette();
      const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &opt);
      if (!generated.isNull()) pm = generated;
    }
    return pm;
  }

  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    QList<QSize> sizes;
    if (mode != QIcon::Normal || state != QIcon::Off) return sizes;
    for (int s : kIconSizes) sizes.push_back(QSize(s, s));
    return sizes;
  }

  bool isNull() override { return false; }
  QString key() const override { return QStringLiteral("ProgramIconEngine"); }
  QIconEngine* clone() const override { return new ProgramIconEngine; }

 private:
  // The smallest size at least as large (by area) as the one asked for,
  // else the largest.
  static int BestSize(const QSize& size) {
    const qint64 area = qint64{size.width()} * size.height();
    for (int s : kIconSizes)
      if (qint64{s} * s >= area) return s;
    return kIconSizes[std::size(kIconSizes) - 1];
  }
};

}  // namespace

QIcon ProgramIcon() {
  return QIcon(new ProgramIconEngine);
}

QPixmap MovePicture() {
  QPixmap pm(16, 16);
  pm.fill(QColor(212, 208, 200));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::black, 1));
  // Diagonals from the centre pixels out to each corner pixel.
  p.drawLine(7, 7, 0, 0);
  p.drawLine(8, 7, 15, 0);
  p.drawLine(7, 8, 0, 15);
  p.drawLine(8, 8, 15, 15);
  // Arrow heads: two short strokes along the edges at every corner.
  p.drawLine(0, 0, 3, 0);
  p.drawLine(0, 0, 0, 3);
  p.drawLine(15, 0, 12, 0);
  p.drawLine(15, 0, 15, 3);
  p.drawLine(0, 15, 3, 15);
  p.drawLine(0, 15, 0, 12);
  p.drawLine(15, 15, 12, 15);
  p.drawLine(15, 15, 15, 12);
  return pm;
}

}  // namespace vorn
