// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/store/state_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "usage/store/usage_store_error.h"

namespace vorn::usage {

namespace {

// Creates the private state folder and its files, checks existing ones, and renames a damaged
// database out of the way. The checks use lstat, so a link is seen as itself and not as its
// target. Failed checks and creations leave through Fail as UsageStoreError, while RunningRecorder
// answers nullopt when it cannot open the lock file. The folder has to be prepared first, as
// MoveAside relies on nobody else writing in it.
[[noreturn]] void Fail(const std::string& what) {
  throw UsageStoreError(what);
}

std::string Reason(int err) {
  return std::strerror(err);
}

void CheckOwned(const std::string& path, const struct stat& st, const char* what) {
  if (st.st_uid != geteuid())
    Fail(std::string(what) + " " + path + " belongs to another user (uid " +
         std::to_string(st.st_uid) + "); not used");
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/x" the cut below would give an empty string, not the root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void CheckStateFolder(const std::string& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) Fail("cannot use folder " + folder + ": " + Reason(errno));
  if (S_ISLNK(st.st_mode)) Fail("folder " + folder + " is a symbolic link; not followed");
  if (!S_ISDIR(st.st_mode)) Fail(folder + " is not a folder");
  CheckOwned(folder, st, "folder");
  // Mode 0755 passes and 0775 does not; a sticky bit makes no exception, so 1777 is refused too.
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    Fail("folder " + folder + " is writable by other users; not used");
}

void PrepareStateFolder(const std::string& folder) {
  // Every missing folder on the way is made private; existing ones above
  // the last are the system's or the user's and are left as they are.
  std::string part;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" makes "/a", then "/a/b" in the last
    // round, where pos is npos and substr takes everything.
    pos = folder.find('/', pos + 1);
    part = folder.substr(0, pos);
    if (part.empty()) continue;
    // EEXIST also covers a plain file in the way; the next mkdir or the final check then fails on
    // it.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      Fail("cannot create folder " + part + ": " + Reason(errno));
  }
  CheckStateFolder(folder);
}

bool CheckDatabaseFile(const std::string& path, bool writable) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    Fail("cannot use " + path + ": " + Reason(errno));
  }
  if (S_ISLNK(st.st_mode)) Fail(path + " is a symbolic link; not followed");
  if (!S_ISREG(st.st_mode)) Fail(path + " is not a regular file");
  CheckOwned(path, st, "database");
  // Only group and other bits trigger the change: 0644 becomes 0600, while 0400 is left alone.
  if (writable && (st.st_mode & 0077) && chmod(path.c_str(), 0600) != 0)
    Fail("cannot make " + path + " private: " + Reason(errno));
  return true;
}

void CreateDatabaseFile(const std::string& path) {
  // SQLite takes a zero-length file as a new, empty database, so the store can open this one
  // without a create flag.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot create " + path + ": " + Reason(errno));
  close(fd);
}

std::string MoveAside(const std::string& path, long long utc) {
  std::string target = path + ".corrupt-" + std::to_string(utc);
  struct stat st {};
  for (int n = 2; lstat(target.c_str(), &st) == 0; ++n)
    target = path + ".corrupt-" + std::to_string(utc) + "-" + std::to_string(n);
  // renameat2 with RENAME_NOREPLACE would be tighter, but the name was just
  // found free inside our own private folder.
  if (rename(path.c_str(), target.c_str()) != 0)
    Fail("cannot move the damaged " + path + " aside: " + Reason(errno));
  // These belong to the database by name; left in place they would lie beside the new file made
  // under the old name.
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string from = path + suffix;
    if (lstat(from.c_str(), &st) == 0) rename(from.c_str(), (target + suffix).c_str());
  }
  return target;
}

// A refused shared lock means that a recorder holds the exclusive one. The answer is then its pid,
// or 0 when the file has no readable number yet; nullopt means no holder was found.
std::optional<long> RunningRecorder(const std::string& dbPath) {
  const std::string path = FolderOf(dbPath) + "/recorder.lock";
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<long> pid;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    pid = n > 0 ? std::atol(text) : 0;
  }
  close(fd);  // drops a lock taken just now
  return pid;
}

}  // namespace vorn::usage
