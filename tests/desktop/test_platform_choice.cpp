// SPDX-License-Identifier: GPL-3.0-or-later
// The platform plugin asked for before the application exists, from the
// environment the program starts in.

#include <QtTest>
#include <cstdlib>

#include "desktop/platform_choice.h"

namespace {

const char* const kUnset = "<unset>";

void Put(const char* name, const QString& value) {
  if (value == kUnset)
    unsetenv(name);
  else
    setenv(name, value.toLocal8Bit().constData(), 1);
}

QString Get(const char* name) {
  const char* v = std::getenv(name);
  return v ? QString::fromLocal8Bit(v) : QString(kUnset);
}

}  // namespace

class TestPlatformChoice : public QObject {
  Q_OBJECT

 private slots:
  void choice_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("userChoice");
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM afterwards
    QTest::newRow("Wayland session with XWayland") << ":1"
                                                   << "wayland-0" << kUnset << "xcb";
    QTest::newRow("X session") << ":0" << kUnset << kUnset << "xcb";
    QTest::newRow("native Wayland, no DISPLAY") << kUnset << "wayland-0" << kUnset << kUnset;
    QTest::newRow("empty DISPLAY") << ""
                                   << "wayland-0" << kUnset << kUnset;
    QTest::newRow("empty choice counts as none") << ":1"
                                                 << "wayland-0"
                                                 << ""
                                                 << "xcb";
    QTest::newRow("user's wayland wins") << ":1"
                                         << "wayland-0"
                                         << "wayland"
                                         << "wayland";
    QTest::newRow("user's list wins") << ":1"
                                      << "wayland-0"
                                      << "wayland;xcb"
                                      << "wayland;xcb";
    QTest::newRow("user's offscreen wins") << ":0" << kUnset << "offscreen"
                                           << "offscreen";
    QTest::newRow("user's choice without DISPLAY") << kUnset << kUnset << "wayland"
                                                   << "wayland";
    QTest::newRow("nothing at all") << kUnset << kUnset << kUnset << kUnset;
  }
  void choice() {
    QFETCH(QString, display);
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, userChoice);
    QFETCH(QString, platform);
    Put("DISPLAY", display);
    Put("WAYLAND_DISPLAY", waylandDisplay);
    Put("QT_QPA_PLATFORM", userChoice);
    vorn::ChooseQtPlatform();
    QCOMPARE(Get("QT_QPA_PLATFORM"), platform);
    QCOMPARE(Get("DISPLAY"), display);  // nothing else is touched
    QCOMPARE(Get("WAYLAND_DISPLAY"), waylandDisplay);
  }
};

QTEST_APPLESS_MAIN(TestPlatformChoice)
#include "test_platform_choice.moc"
