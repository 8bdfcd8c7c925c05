// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/about_logo.h"

#include <QPainter>
#include <QPolygon>

namespace vorn {

namespace {

// The standard 16-colour palette; drawn without anti-aliasing so that no
// blended pixels fringe the picture once the silver is made transparent.
const QColor kBlack(0, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kMaroon(128, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kGray(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kWhite(255, 255, 255);

// A box with a light top-left and a dark bottom-right edge.
void RaisedBox(QPainter& p, const QRect& r, const QColor& face) {
  p.fillRect(r, face);
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), kWhite);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height()), kWhite);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kBlack);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), kBlack);
}

void Arrow(QPainter& p, int centreX, int top, int bottom, bool pointsDown, const QColor& fill) {
  const int head = 9;
  QPolygon shape;
  if (pointsDown) {
    shape << QPoint(centreX - 3, top) << QPoint(centreX + 3, top)
          << QPoint(centreX + 3, bottom - head) << QPoint(centreX + 8, bottom - head)
          << QPoint(centreX, bottom) << QPoint(centreX - 8, bottom - head)
          << QPoint(centreX - 3, bottom - head);
  } else {
    shape << QPoint(centreX - 3, bottom) << QPoint(centreX + 3, bottom)
          << QPoint(centreX + 3, top + head) << QPoint(centreX + 8, top + head)
          << QPoint(centreX, top) << QPoint(centreX - 8, top + head)
          << QPoint(centreX - 3, top + head);
  }
  p.setPen(kBlack);
  p.setBrush(fill);
  p.drawPolygon(shape);
}

}  // namespace

QImage AboutLogoPicture() {
  QImage img(kAboutLogoSize, QImage::Format_ARGB32);
  img.fill(kAboutLogoBackground);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);

  // Monitor with its screen.
  RaisedBox(p, QRect(6, 4, 79, 62), kGray);
  p.fillRect(QRect(12, 10, 67, 50), kBlack);
  p.fillRect(QRect(12, 10, 67, 1), kNavy);

  // The two gauge rows: inbound lime, outbound red, on the meter's pale
  // background.
  p.fillRect(QRect(17, 17, 57, 11), kWhite);
  p.fillRect(QRect(18, 18, 41, 9), kLime);
  p.fillRect(QRect(59, 18, 14, 9), kGreen);
  p.fillRect(QRect(17, 35, 57, 11), kWhite);
  p.fillRect(QRect(18, 36, 26, 9), kRed);
  p.fillRect(QRect(44, 36, 29, 9), kMaroon);
  // Tick marks under the bars.
  for (int x = 18; x <= 72; x += 9) p.fillRect(QRect(x, 50, 1, 5), kYellow);
  p.fillRect(QRect(18, 54, 55, 1), kYellow);

  // Stand.
  RaisedBox(p, QRect(37, 66, 17, 8), kGray);
  RaisedBox(p, QRect(22, 74, 47, 6), kGray);

  // Inbound and outbound arrows below.
  Arrow(p, 31, 83, 99, true, kLime);
  Arrow(p, 60, 83, 99, false, kRed);
  p.end();
  return img;
}

QImage TransparentLogo(const QImage& picture) {
  QImage out = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      if (line[x] == kAboutLogoBackground) line[x] = qRgba(0, 0, 0, 0);
    }
  }
  return out;
}

}  // namespace vorn
