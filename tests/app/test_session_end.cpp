// SPDX-License-Identifier: GPL-3.0-or-later
// The end-of-session bridge: each of the three signals closes the main
// window from the event loop, never inside the handler, and a signal that
// comes while that close runs neither ends the process nor cuts into it.

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>
#include <csignal>

#include "app/session_end.h"

using vorn::CloseOnSessionEnd;
using vorn::TerminationSignals;

namespace {

// Notes the start and the end of every close; can raise a signal halfway,
// as a logout's second SIGTERM might arrive while the settings are written.
class MainWindow : public QWidget {
 public:
  QStringList log;
  int raiseDuringClose = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    log << "begin";
    if (raiseDuringClose) {
      const int s = raiseDuringClose;
      raiseDuringClose = 0;
      ::raise(s);
      // Whatever the loop would run now must wait for this close to end.
      QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    }
    log << "end";
    event->accept();
  }
};

}  // namespace

Q_DECLARE_METATYPE(QList<int>)

class TestSessionEnd : public QObject {
  Q_OBJECT

 private slots:
  void signalsReachTheLoop_data() {
    QTest::addColumn<QList<int>>("raised");
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
    QTest::newRow("SIGINT") << QList<int>{SIGINT};
    QTest::newRow("SIGHUP") << QList<int>{SIGHUP};
    QTest::newRow("three at once, each reported") << QList<int>{SIGTERM, SIGHUP, SIGTERM};
  }
  void signalsReachTheLoop() {
    QFETCH(QList<int>, raised);
    TerminationSignals bridge;
    QSignalSpy requested(&bridge, &TerminationSignals::Requested);
    for (int s : raised) raise(s);
    // Nothing happens inside the handler: only the loop reports it.
    QCOMPARE(requested.count(), 0);
    QTRY_COMPARE(requested.count(), raised.size());
    for (qsizetype i = 0; i < raised.size(); ++i)
      QCOMPARE(requested.at(i).at(0).toInt(), raised[i]);
  }

  void closesTheMainWindow_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("SIGTERM") << "TERM";
    QTest::newRow("SIGHUP") << "HUP";
    QTest::newRow("quit from outside") << "quit";
  }
  void closesTheMainWindow() {
    QFETCH(QString, how);
    auto* window = new MainWindow;
    window->show();
    CloseOnSessionEnd(*qApp, window);
    if (how == "quit")
      QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    else
      raise(how == "TERM" ? SIGTERM : SIGHUP);
    QTRY_COMPARE(window->log, (QStringList{"begin", "end"}));
    QVERIFY(!window->isVisible());
    delete window;
    // With the window gone a late signal finds nothing to close.
    raise(SIGTERM);
    QTest::qWait(50);
  }

  // A signal while a modal box of the window is open (the About box): the
  // box ends first, and the window closes only once the code that opened
  // the box has gone on, never from inside the box's loop.
  void closesAfterTheModalLoop() {
    auto* window = new MainWindow;
    window->show();
    CloseOnSessionEnd(*qApp, window);
    QTimer::singleShot(0, window, [window] {
      QDialog box(window);
      window->log << "box";
      QTimer::singleShot(50, [] { raise(SIGTERM); });
      QTimer::singleShot(3000, &box, &QDialog::reject);  // if nothing else ends it
      box.exec();
      window->log << "box closed";
    });
    QTRY_COMPARE(window->log, (QStringList{"box", "box closed", "begin", "end"}));
    delete window;
  }

  void secondSignalDuringTheClose() {
    auto* window = new MainWindow;
    window->show();
    CloseOnSessionEnd(*qApp, window);
    TerminationSignals watcher;
    QSignalSpy requested(&watcher, &TerminationSignals::Requested);
    window->raiseDuringClose = SIGTERM;
    raise(SIGTERM);
    // The process lives on, both signals are reported, and the second one
    // never starts a close inside the first.
    QTRY_COMPARE(requested.count(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(window->log.mid(0, 2), (QStringList{"begin", "end"}));
    QVERIFY(!window->log.join(' ').contains("begin begin"));
    delete window;
  }
};

QTEST_MAIN(TestSessionEnd)
#include "test_session_end.moc"
