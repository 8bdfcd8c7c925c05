// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/netns.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace vorn::test {

namespace {
// Builds network namespaces by running the ip tool and moves the calling thread between them with
// setns(). A HomeNamespace has to be made before EnterNamespace, since it opens whatever namespace
// the thread is in at that moment. Leftovers are found through this folder, where ip keeps an
// entry per name.
const std::string kNetnsDir = "/var/run/netns";
}

int RunQuiet(const std::string& cmd) {
  const int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool MakeIfbNamespace(const std::string& name, int links) {
  if (RunQuiet("ip netns add " + name) != 0) return false;
  const std::string batch = "/tmp/" + name + ".batch";
  {
    std::ofstream f(batch);
    f << "link set lo up\n";
    for (int i = 1; i <= links; ++i) {
      f << "link add b" << i << " type ifb\n";
      // Splitting at 250 keeps both numbers within a byte: link 253 gets 10.1.3.1.
      f << "addr add 10." << (i / 250) << "." << (i % 250) << ".1/32 dev b" << i << "\n";
    }
  }
  const bool ok = RunQuiet("ip -n " + name + " -batch " + batch) == 0;
  std::remove(batch.c_str());
  return ok;
}

bool EnterNamespace(const std::string& name) {
  const int fd = open((kNetnsDir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

// thread-self, because setns() moves single threads and /proc/self would show the main thread's
// namespace.
HomeNamespace::HomeNamespace() : fd_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {}

HomeNamespace::~HomeNamespace() {
  if (fd_ >= 0) close(fd_);
}

bool HomeNamespace::Return() const {
  return fd_ >= 0 && setns(fd_, CLONE_NEWNET) == 0;
}

void DeleteNamespace(const std::string& name) {
  RunQuiet("ip netns del " + name);
}

void RemoveStaleNamespaces(const std::string& prefix) {
  DIR* dir = opendir(kNetnsDir.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    // Only names this helper's callers make: the prefix, a pid, then the
    // end or a dash; anything else is not ours to remove.
    const char* digits = name.c_str() + prefix.size();
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    // strtol alone would accept leading spaces or a sign, so the first character must be a digit.
    if (end == digits || *digits < '0' || *digits > '9' || (*end != '\0' && *end != '-')) continue;
    // Signal 0 only tests for the process; EPERM means it exists, so only ESRCH counts as gone.
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
  }
  closedir(dir);
  // Deleted after the listing is closed, so the folder does not change while it is read.
  for (const auto& name : stale) DeleteNamespace(name);
}

}  // namespace vorn::test
