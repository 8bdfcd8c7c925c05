// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private folder for a test's settings file, with the settings pointed at
// it, and a way to run a piece of code where writes are really refused.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "settings/settings_path.h"
#include "support/scoped_overrides.h"

namespace vorn::test {

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Names in the folder other than those given: left-over temporary files.
inline QStringList OtherEntries(const std::string& dir, const QStringList& expected) {
  QStringList names =
      QDir(QString::fromStdString(dir))
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& e : expected) names.removeAll(e);
  return names;
}

struct SettingsDir {
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString();
  std::string file = dir + "/vorn.ini";
  ScopedSettingsPath settingsPath{file};

  ~SettingsDir() {
    // Leave the folder removable whatever a test did to it.
    chmod(dir.c_str(), 0755);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

// An unprivileged account for tests run as root, which ignores permission
// bits: the nobody user.
inline constexpr uid_t kNobody = 65534;

// Runs body in a child process and returns what it printed. With dropTo set
// (and running as root) the child first becomes that user, so permission
// bits really refuse its writes. The child's output starts with "SKIP " when
// the setup cannot be made.
inline std::string RunInChild(const std::function<std::string()>& body, bool dropPrivileges) {
  int fds[2];
  if (pipe(fds) != 0) return "SKIP no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "SKIP no fork";
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    if (dropPrivileges && geteuid() == 0 &&
        (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0))
      out = std::string("SKIP cannot become an unprivileged user: ") + std::strerror(errno);
    else
      out = body();
    (void)!write(fds[1], out.data(), out.size());
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " [child died]";
  return out;
}

// Mounts a small tmpfs on dir in a mount namespace of the calling process
// alone. Root only; returns false when not possible.
inline bool MountPrivateTmpfs(const std::string& dir, const char* options) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
}

}  // namespace vorn::test
