#include "app/program_icon.h"

#include <QPainter>
#include <QPolygon>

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

QIcon ProgramIcon() {
  // Drawn once: the application, the main window and the tray icon share the
  // copy (360 kB of pixmaps each otherwise). Left to the end of the process.
  static const QIcon* const icon = [] {
    auto* made = new QIcon;
    for (int s : {16, 24, 32, 48, 64, 128, 256}) made->addPixmap(ProgramIconPixmap(s));
    return made;
  }();
  return *icon;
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
