// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QGuiApplication;
class QWidget;

namespace vorn {

// SIGTERM, SIGINT and SIGHUP as a Qt signal in the event loop. The handlers
// only write the signal's number into a pipe; its reading end wakes the
// loop, so whatever a signal sets off runs there, never inside a handler,
// and a signal that comes while that work runs waits its turn instead of
// ending the process halfway through it. The handlers are installed with
// the first object and stay for the rest of the run; every object alive
// reports every signal.
class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  void Requested(int signalNumber);

 private:
  static void Drain();
};

// Closes the main window (the program's Exit) when the session ends: on
// the signals above, when the session manager asks for the data to be
// kept, and when the application is told to quit from outside. Closing
// twice closes once. Nobody is asked anything from then on: errors go to
// standard error instead of a box. The signal bridge is a child of app.
void CloseOnSessionEnd(QGuiApplication& app, QWidget* mainWindow);

}  // namespace vorn
