// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the idle and start-up figures: a Qt Widgets program with
// one empty window and nothing else, measured beside VORN in the same X
// session. With --text the window shows one line of text as well: the least
// a window that draws text pays (fontconfig and Qt's font database start).

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("bare-qt-window");
  window.resize(412, 46);
  if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
    auto* label = new QLabel(QStringLiteral("0 kbps"), &window);
    label->move(8, 8);
  }
  window.show();
  return app.exec();
}
