// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/session_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>

#include "components/error_box.h"
#include "components/nested_loops.h"

namespace vorn {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe of the whole run: [0] read by the loop, [1] written by handlers.
int g_pipe[2] = {-1, -1};

void OnSignal(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  // A full pipe drops the byte: enough are waiting to wake the loop.
  [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
  errno = saved;
}

int InstallOnce() {
  if (g_pipe[0] >= 0) return g_pipe[0];
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa = {};
  sa.sa_handler = &OnSignal;
  sigemptyset(&sa.sa_mask);
  // Restarted system calls: a signal must not make a write of the settings
  // file fail with EINTR.
  sa.sa_flags = SA_RESTART;
  for (const int s : kSignals) sigaction(s, &sa, nullptr);
  return g_pipe[0];
}

// One reader of the pipe for all objects, alive while any of them is.
QSocketNotifier* g_reader = nullptr;
QList<TerminationSignals*> g_listeners;

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  g_listeners.append(this);
  const int fd = InstallOnce();
  if (!g_reader && fd >= 0) {
    g_reader = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(g_reader, &QSocketNotifier::activated, &TerminationSignals::Drain);
  }
}

TerminationSignals::~TerminationSignals() {
  g_listeners.removeOne(this);
  if (g_listeners.isEmpty()) {
    delete g_reader;
    g_reader = nullptr;
  }
}

void TerminationSignals::Drain() {
  unsigned char bytes[64];
  ssize_t n;
  while ((n = read(g_pipe[0], bytes, sizeof bytes)) > 0)
    for (ssize_t i = 0; i < n; ++i)
      for (TerminationSignals* listener : QList<TerminationSignals*>(g_listeners))
        if (g_listeners.contains(listener)) emit listener->Requested(bytes[i]);
}

namespace {

// Nobody may be there to answer a box: the session is ending.
void CloseUnattended(const QPointer<QWidget>& window) {
  ReportErrorsOnStandardError();
  // Inside a modal loop (the About box, an error box) the window would be
  // closed under the code that opened the loop, which goes on once the
  // loop ends: end the loops first and close from the main loop.
  if (window) RunWhenUnwound(window, [window] { window->close(); });
}

}  // namespace

void CloseOnSessionEnd(QGuiApplication& app, QWidget* mainWindow) {
  auto* bridge = new TerminationSignals(&app);
  // The window as context: once it is gone, nothing is left to close.
  const auto close = [window = QPointer<QWidget>(mainWindow)] { CloseUnattended(window); };
  QObject::connect(bridge, &TerminationSignals::Requested, mainWindow, close);
  QObject::connect(&app, &QGuiApplication::commitDataRequest, mainWindow, close,
                   Qt::DirectConnection);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, mainWindow, close);
}

}  // namespace vorn
