// The yardstick for the idle figures: a Qt Widgets program with one empty
// window and nothing else, measured beside VORN in the same X session.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("bare-qt-window");
  window.resize(412, 46);
  window.show();
  return app.exec();
}
