// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private systemd user manager (`systemd --user`) for the tests of the
// recorder's user unit and of the window's start through systemd's D-Bus
// API. It runs as root with a home, runtime, config and state folder of its
// own below a temporary folder, in a cgroup of its own (one per hierarchy
// it needs, named vorn-usermgr-<test pid>) and in a mount namespace of its
// own where /run/systemd/system exists (systemd refuses to run a manager
// without it). Stop() or the destructor ends it, ends whatever is left in
// its cgroups and removes them; nothing of it stays on the host.

#include <sys/types.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace vorn::test {

class UserManager {
 public:
  UserManager();
  ~UserManager();
  UserManager(const UserManager&) = delete;
  UserManager& operator=(const UserManager&) = delete;

  // Why this machine cannot run one (not root, no systemd, no writable
  // cgroup), one line; empty when it can. Start() is only for when it can.
  QString CannotRun() const { return cannot_; }

  // Starts the manager and waits until it has finished starting (its
  // SystemState is running or degraded). False with *why on failure.
  bool Start(QString* why);
  // Ends the manager (SIGTERM, as at a logout), then anything left in its
  // cgroups, and removes them. Safe to call twice.
  void Stop();
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The folders the manager runs with.
  QString Home() const { return root_.filePath(QStringLiteral("home")); }
  QString RuntimeDir() const { return root_.filePath(QStringLiteral("run")); }
  QString ConfigHome() const { return root_.filePath(QStringLiteral("config")); }
  QString StateHome() const { return root_.filePath(QStringLiteral("state")); }
  // Where the manager's own messages go.
  QString LogPath() const { return root_.filePath(QStringLiteral("manager.log")); }
  // The session bus that dbus.socket of the manager listens on; empty
  // when the machine has no dbus.socket user unit (no dbus-user-session).
  QString BusAddress() const;

  // HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_STATE_HOME, PATH and the bus
  // address: what the manager runs with and what systemctl --user and the
  // programs of the tests need to talk to it.
  QProcessEnvironment Environment() const;

  struct Result {
    int code = -1;  // -1: did not run or did not end in time
    QString out;    // stdout and stderr
  };
  // systemctl --user <args> in Environment().
  Result Systemctl(const QStringList& args, int timeoutMs = 60000) const;
  // systemctl --user show -p <property> --value <unit>, trimmed.
  QString Property(const QString& unit, const QString& property) const;
  // The last lines of the manager's log, for failure messages.
  QString LogTail(int lines = 20) const;

  // cmake --install <buildDir> --component <component> --prefix <prefix>
  // in Environment() (so ~ is the manager's home): the paths it says it
  // installed, empty with *said holding its output when it failed.
  QStringList Install(const QString& cmake, const QString& buildDir, const QString& component,
                      const QString& prefix, QString* said) const;

 private:
  QString cannot_;
  QString systemd_;
  QString systemctl_;
  QTemporaryDir root_;
  QStringList cgroups_;  // the manager's cgroup in each hierarchy
  pid_t pid_ = -1;
};

// Polls cond every 50 ms, processing events between, until it holds or
// timeoutMs passed; the last answer of cond.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs);

}  // namespace vorn::test
