// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private Wayland session for end-to-end tests: KDE's compositor KWin,
// headless (a virtual 1280x800 output), with its XWayland server and a
// session bus of its own. Programs run in it natively (WAYLAND_DISPLAY
// alone) or as X clients of the XWayland server (DISPLAY too). The test
// sees the windows as KWin does through KWin's scripting interface, and
// drives and reads the X windows with the X tools. Every process it starts
// is stopped by its own PID.

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

#include "support/xsession.h"

namespace vorn::test {

// One window as KWin's scripting interface reports it.
struct KWinWindow {
  qint64 pid = 0;
  QString caption;
  QRect frame;  // the outer rectangle, frame included
  bool keepAbove = false;
  bool skipTaskbar = false;
  bool maximizable = false;
};

class KWinSession {
 public:
  KWinSession() = default;
  ~KWinSession();
  KWinSession(const KWinSession&) = delete;
  KWinSession& operator=(const KWinSession&) = delete;

  // The executables needed that are not installed; empty when all are.
  static QStringList MissingTools();

  // outputs: virtual 1280x800 outputs side by side.
  bool Start(QString* error, int outputs = 1);
  void Stop();

  QString WaylandDisplay() const { return socket_; }
  QString XDisplay() const { return xdisplay_; }

  // The environment for a program in the session: the Wayland socket, a
  // private XDG_RUNTIME_DIR and HOME, the session bus, and DISPLAY only
  // when asked for; no platform choice.
  QProcessEnvironment Environment(bool withDisplay) const;
  QProcess* Launch(const QString& program, const QProcessEnvironment& env, const QString& workDir);

  // Every window KWin manages, as its scripting interface tells; nullopt
  // when the script could not be run.
  std::optional<std::vector<KWinWindow>> Windows();
  std::optional<KWinWindow> WindowOf(qint64 pid);
  // Asks KWin to close the windows of pid, as its close button would.
  bool CloseWindowsOf(qint64 pid);

  // An X tool run against the XWayland server; a Wayland client run
  // against the compositor (KWin takes fake input from any client here).
  ToolResult RunX(const QString& tool, const QStringList& args, int timeoutMs = 15000) const;
  ToolResult RunWayland(const QString& tool, const QStringList& args, int timeoutMs = 15000) const;

  QString Log() {
    ReadLog();
    return log_;
  }

 private:
  // Runs a KWin script; returns the lines it printed with print(), or
  // nullopt when it could not be run.
  std::optional<QStringList> RunScript(const QString& body);
  QProcess* StartChild(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env);
  ToolResult DBusSend(const QStringList& args) const;
  void ReadLog();

  std::unique_ptr<QTemporaryDir> tmp_;
  QString runtimeDir_, home_, socket_, xdisplay_, busAddress_;
  QProcess* bus_ = nullptr;
  QProcess* kwin_ = nullptr;
  std::vector<std::unique_ptr<QProcess>> children_;
  QString log_;
  int scripts_ = 0;
};

}  // namespace vorn::test
