// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One running copy per settings file. The first copy holds an exclusive
// lock (flock) on a file of the user's runtime folder named from the
// settings file's path, and listens on a local socket named the same way;
// a later start on the same settings file finds the lock held, asks that
// copy through the socket to bring its window forward, and ends. The
// kernel drops the lock with the process however it ends, so a copy that
// was killed leaves nothing that stops the next start: a socket left
// behind is removed by whoever holds the lock next.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace vorn {

// The name both the lock file and the socket carry, from the settings
// file's absolute path with its folder's symlinks resolved: "vorn-" and 16
// hex digits of its SHA-256.
std::string InstanceKey(const std::string& settingsPath);

// The user's runtime folder: $XDG_RUNTIME_DIR when it is an absolute path,
// otherwise Qt's fallback (/tmp/runtime-<user>), created private.
std::string RuntimeFolder();

class TRunningCopy : public QObject {
  Q_OBJECT

 public:
  ~TRunningCopy() override;

  // Claims the settings file for this process: the copy that answers later
  // starts, or nullptr when another copy holds the claim; also nullptr,
  // with the reason in error, when the runtime folder cannot be used (the
  // caller then runs unclaimed).
  static std::unique_ptr<TRunningCopy> Claim(const std::string& settingsPath,
                                             const std::string& runtimeDir, std::string* error);

  // What a later start's request does; runs in the event loop.
  void SetRaiseCommand(std::function<void()> command) { raise_ = std::move(command); }

 private:
  TRunningCopy(int lockFd, int listenFd, std::string socketPath);
  void Accept();

  int lockFd_;
  int listenFd_;
  std::string socketPath_;
  QSocketNotifier* notifier_;
  std::function<void()> raise_;
};

// Asks the copy that holds the claim to bring its window forward and waits
// for its answer, at most timeoutMs; a copy still starting is waited for
// until its socket appears (the runtime folder is watched with inotify).
// Whether it answered. Needs no application object.
bool AskRunningCopyToRaise(const std::string& settingsPath, const std::string& runtimeDir,
                           int timeoutMs);

}  // namespace vorn
