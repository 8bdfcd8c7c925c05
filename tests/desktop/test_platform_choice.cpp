// SPDX-License-Identifier: GPL-3.0-or-later
// The platform plugin asked for before the application exists, from the
// environment the program starts in.

#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <cstdlib>
#include <optional>

#include "desktop/platform_choice.h"

namespace {

// Table-driven checks at two levels: choice and noSession call the platform functions in this
// process with chosen values for the three display variables, while programWithoutSession starts
// the built programs with no display and judges their exit code and stderr. Table cells use this
// marker for an absent variable, because a null QString compares equal to an empty one and could
// not tell unset from empty. Put, Get and the lambda in noSession translate it where a row meets
// the environment or the function's arguments.
const char* const kUnset = "<unset>";

// Through Qt's environment lock: QtTest's watchdog thread reads the
// environment while the cases run, and a bare setenv may move it under it.
void Put(const char* name, const QString& value) {
  // Only the marker removes the variable; an empty value leaves it set to nothing, the state the
  // rows with "" test.
  if (value == kUnset)
    qunsetenv(name);
  else
    qputenv(name, value.toLocal8Bit());
}

QString Get(const char* name) {
  return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString(kUnset);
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
    // With no DISPLAY the variable must stay unset, not become "wayland": the choice of plugin is
    // then left to Qt.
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
    // All three are set for each row, since the values of the row before, and a platform
    // ChooseQtPlatform wrote then, are still in the process environment.
    Put("DISPLAY", display);
    Put("WAYLAND_DISPLAY", waylandDisplay);
    Put("QT_QPA_PLATFORM", userChoice);
    vorn::ChooseQtPlatform();
    QCOMPARE(Get("QT_QPA_PLATFORM"), platform);
    QCOMPARE(Get("DISPLAY"), display);  // nothing else is touched
    QCOMPARE(Get("WAYLAND_DISPLAY"), waylandDisplay);
  }

  // Whether any platform can start, and the line that says none can.
  void noSession_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("userChoice");
    QTest::addColumn<QString>("message");  // empty: a platform can start
    // A null string compares equal to the empty one noSession makes when the function returns no
    // message.
    const QString none;
    QTest::newRow("X session") << ":0" << kUnset << kUnset << none;
    QTest::newRow("native Wayland") << kUnset << "wayland-0" << kUnset << none;
    QTest::newRow("nothing at all")
        << kUnset << kUnset << kUnset
        << "VORN needs an X11 or Wayland session: DISPLAY unset, WAYLAND_DISPLAY unset, "
           "QT_QPA_PLATFORM unset";
    // Empty values fail as unset ones do, but the line tells them apart: =\"\" for empty, the word
    // unset for absent.
    QTest::newRow("empty values count as unset")
        << ""
        << ""
        << ""
        << "VORN needs an X11 or Wayland session: DISPLAY=\"\", WAYLAND_DISPLAY=\"\", "
           "QT_QPA_PLATFORM=\"\"";
    // The choice narrows what counts: wayland-0 is enough when nothing is chosen, but xcb needs
    // DISPLAY, so the message is due.
    QTest::newRow("xcb chosen, no DISPLAY")
        << kUnset << "wayland-0"
        << "xcb"
        << "VORN needs an X11 or Wayland session: DISPLAY unset, WAYLAND_DISPLAY=\"wayland-0\", "
           "QT_QPA_PLATFORM=\"xcb\"";
    // The reverse case: DISPLAY :0 does not help a Wayland plugin, and the longer name wayland-egl
    // is held to the same need as wayland.
    QTest::newRow("wayland chosen, no socket")
        << ":0" << kUnset << "wayland-egl"
        << "VORN needs an X11 or Wayland session: DISPLAY=\":0\", WAYLAND_DISPLAY unset, "
           "QT_QPA_PLATFORM=\"wayland-egl\"";
    // One entry that can start is enough: wayland lacks its display, then xcb finds :0.
    QTest::newRow("a later entry of the list can start") << ":0" << kUnset << "wayland;xcb" << none;
    QTest::newRow("an entry's options are not its name") << ":0" << kUnset << "xcb:nograb" << none;
    QTest::newRow("another plugin is the user's call") << kUnset << kUnset << "offscreen" << none;
  }
  void noSession() {
    QFETCH(QString, display);
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, userChoice);
    QFETCH(QString, message);
    // An absent value ends up as a null pointer and an empty one as a pointer to "". The function
    // gets them as arguments, so this test leaves the environment alone.
    const auto arg = [](const QString& v) -> std::optional<QByteArray> {
      if (v == kUnset) return std::nullopt;
      return v.toLocal8Bit();
    };
    // Named locals, because constData() points into these arrays and they must outlive the call.
    const auto d = arg(display), w = arg(waylandDisplay), q = arg(userChoice);
    const auto said = vorn::NoSessionMessage(
        d ? d->constData() : nullptr, w ? w->constData() : nullptr, q ? q->constData() : nullptr);
    QCOMPARE(QString::fromStdString(said.value_or("")), message);
  }

  // The programs themselves (VORN and the window of vorn-usage): one line
  // and exit code 1 where Qt would abort.
  void programWithoutSession_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("userChoice");
    QStringList programs;
#ifdef VORN_BINARY
    programs << QStringLiteral(VORN_BINARY);
#endif
#ifdef VORN_USAGE_BINARY
    programs << QStringLiteral(VORN_USAGE_BINARY);
#endif
    // A skip in the data function skips the whole test, which would otherwise run with no rows to
    // fetch from.
    if (programs.isEmpty()) QSKIP("built without the programs");
    for (const QString& program : programs) {
      const QByteArray name = QFileInfo(program).fileName().toLocal8Bit();
      QTest::newRow(name + ", nothing chosen") << program << kUnset;
      QTest::newRow(name + ", xcb chosen") << program << "xcb";
    }
  }
  void programWithoutSession() {
    QFETCH(QString, program);
    QFETCH(QString, userChoice);
    QProcess p;
    // The rest of the environment is passed on as it is; taking out just these three gives the
    // child no display even when the tests run inside a desktop session.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    if (userChoice != kUnset) env.insert("QT_QPA_PLATFORM", userChoice);
    p.setProcessEnvironment(env);
    p.start(program, {});
    // False for a program that never started as well as for one still running after a minute, say
    // with a window open.
    QVERIFY(p.waitForFinished(60000));
    // An abort is reported as a crash, so this tells Qt's fatal end from an orderly exit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    // Empty parts are dropped so that the final newline does not count as a second line; an extra
    // Qt warning on stderr would.
    const QStringList lines =
        QString::fromLocal8Bit(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // The prefix stops before the platform's value, the part that differs between the two rows.
    QVERIFY2(lines[0].startsWith("VORN needs an X11 or Wayland session: DISPLAY unset, "
                                 "WAYLAND_DISPLAY unset, QT_QPA_PLATFORM"),
             qPrintable(lines[0]));
  }
};

// No application object is made, since the platform has to be chosen before one exists.
QTEST_APPLESS_MAIN(TestPlatformChoice)
#include "test_platform_choice.moc"
