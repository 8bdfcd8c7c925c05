// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-icons OUTDIR SIZE...
// Writes the program's icon as OUTDIR/<n>x<n>/vorn.png for each size, the
// layout of the hicolor icon theme. Runs on the offscreen platform, so the
// build needs no display.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <cstdio>

#include "components/program_icon.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: vorn-icons OUTDIR SIZE...\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QIcon icon = vorn::ProgramIcon();
  for (int i = 2; i < argc; ++i) {
    bool ok = false;
    const int n = QString::fromLocal8Bit(argv[i]).toInt(&ok);
    if (!ok || n < 1 || n > 1024) {
      std::fprintf(stderr, "vorn-icons: bad size '%s'\n", argv[i]);
      return 2;
    }
    QPixmap pm = icon.pixmap(QSize(n, n));
    // QIcon never scales up; a size it lacks is drawn from the nearest.
    if (pm.size() != QSize(n, n)) pm = vorn::ProgramIconPixmap(n);
    const QString dir = QStringLiteral("%1/%2x%2").arg(out).arg(n);
    if (!QDir().mkpath(dir) || !pm.save(dir + QStringLiteral("/vorn.png"), "PNG")) {
      std::fprintf(stderr, "vorn-icons: cannot write %s/vorn.png\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
