// SPDX-License-Identifier: GPL-3.0-or-later
// The standard error box: its text rule, its look, and the handler runner
// that keeps exceptions out of the event loop.

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <stdexcept>

#include "app/app_setup.h"
#include "common/vorn_error.h"
#include "components/error_box.h"

using namespace vorn;

// Data rows pair a message or a kind of failure with the text the user should get, and the tests
// compare it with what the error box or the handler runner produced. An ErrorBoxRecorder on the
// stack collects texts that would otherwise open a modal box, so nothing waits for a click. One
// test goes without it and presses OK from a timer. The last test switches reporting to standard
// error and captures descriptor 2; nothing here undoes that switch, so tests that need the box
// must be declared before it.
class TestErrorBox : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { SetUpApplication(*qApp); }

  // A full stop follows when the last character sorts after ".".
  void text_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Integer overflow"
                            << "Integer overflow.";
    QTest::newRow("path") << "Unable to write to /opt/vorn/vorn.ini"
                          << "Unable to write to /opt/vorn/vorn.ini.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("digit") << "Error 5"
                           << "Error 5.";
    // "/" is 0x2F, directly above "." at 0x2E, so it is the lowest character that still gets a
    // stop.
    QTest::newRow("slash sorts after") << "a/"
                                       << "a/.";
    QTest::newRow("question mark sorts after") << "Why?"
                                               << "Why?.";
    // "-" is 0x2D, directly below ".", which pins the other side of the comparison.
    QTest::newRow("hyphen sorts before") << "a-"
                                         << "a-";
    QTest::newRow("exclamation mark") << "Stop!"
                                      << "Stop!";
    QTest::newRow("closing parenthesis") << "(none)"
                                         << "(none)";
    QTest::newRow("blank") << "end "
                           << "end ";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("non-ASCII letter")
        << QString::fromUtf8("caf\u00e9") << QString::fromUtf8("caf\u00e9.");
  }
  void text() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
    ErrorBoxRecorder rec;
    ShowErrorBox(message);
    QCOMPARE(rec.messages, QStringList{shown});
  }

  void runReported_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("no failure") << 0 << true << QStringList{};
    QTest::newRow("program error") << 1 << false << QStringList{"Range check error."};
    QTest::newRow("library error") << 2 << false << QStringList{"vector::_M_range_check."};
    QTest::newRow("anything else") << 3 << false << QStringList{"Unknown error."};
  }
  void runReported() {
    QFETCH(int, kind);
    QFETCH(bool, ok);
    QFETCH(QStringList, messages);
    ErrorBoxRecorder rec;
    bool after = false;
    const bool result = RunReported([&] {
      if (kind == 1) throw EVornError(kRangeCheckError);
      if (kind == 2) throw std::out_of_range("vector::_M_range_check");
      // An int is no std::exception and carries no text, so the runner needs a catch-all and a
      // fixed message.
      if (kind == 3) throw 42;
      // Reached only when nothing was thrown: true for kind 0, false for 1 to 3, the same as the
      // expected result.
      after = true;
    });
    QCOMPARE(result, ok);
    QCOMPARE(after, ok);
    QCOMPARE(rec.messages, messages);
  }

  void recordersNest() {
    ErrorBoxRecorder outer;
    {
      ErrorBoxRecorder inner;
      ShowErrorBox("inner");
      QCOMPARE(inner.messages, QStringList{"inner."});
    }
    // The inner recorder is gone, and the outer one must be back in its place, or a real box would
    // open here and block. Its list also shows that "inner." was not passed on.
    ShowErrorBox("outer");
    QCOMPARE(outer.messages, QStringList{"outer."});
  }

  // Without a recorder the real box opens: caption "VORN", error icon, OK.
  void theBox() {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Must be set before ShowErrorBox, which returns only after the box closes; it fires inside
    // the box's own event loop. The values are copied before the click ends the box.
    QTimer::singleShot(50, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      box->button(QMessageBox::Ok)->click();
    });
    ShowErrorBox("Integer overflow");
    QCOMPARE(title, QString("VORN"));
    QCOMPARE(text, QString("Integer overflow."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }

  // At the end of a session errors become one line on standard error and
  // no box opens (the switch holds for the rest of the run: last here).
  void toStandardError_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("with its reason") << "refused"
                                     << "VORN: Unable to write to /x/vorn.ini: Permission denied\n";
    // No full stop is added on this path, while the box shows the same error as "Range check
    // error.".
    QTest::newRow("without one") << "plain"
                                 << "VORN: Range check error\n";
    QTest::newRow("anything else") << "other"
                                   << "VORN: Unknown error\n";
  }
  void toStandardError() {
    QFETCH(QString, kind);
    QFETCH(QString, line);
    ReportErrorsOnStandardError();
    QTemporaryFile capture;
    QVERIFY(capture.open());
    // Text buffered earlier must go to the real standard error, not into the capture.
    fflush(stderr);
    const int saved = dup(2);
    QVERIFY(dup2(capture.handle(), 2) == 2);
    // A box would wait for a click: fail instead of hanging.
    QTimer::singleShot(3000, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    const bool ok = RunReported([&] {
      if (kind == "refused")
        throw EVornError("Unable to write to /x/vorn.ini", "Permission denied");
      if (kind == "plain") throw EVornError(kRangeCheckError);
      throw 42;
    });
    // Flush while descriptor 2 is still the file, then restore it. The checks come afterwards
    // because a failing one returns at once and would leave later output going to the file.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    QVERIFY(!ok);
    // The duplicated descriptor shares its file offset with capture, so after the writes the
    // position is at the end.
    capture.seek(0);
    QCOMPARE(QString::fromLocal8Bit(capture.readAll()), line);
    // A recorder still takes the text, as the tests' own box.
    ErrorBoxRecorder rec;
    RunReported([] { throw EVornError("Integer overflow"); });
    QCOMPARE(rec.messages, QStringList{"Integer overflow."});
  }
};

QTEST_MAIN(TestErrorBox)
#include "test_error_box.moc"
