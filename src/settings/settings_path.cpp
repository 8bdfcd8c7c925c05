// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_path.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vorn {

namespace {

// Derives the settings path from the running executable's name, choosing between the file beside
// it and a per-user one, and opens or creates the per-user folder. The override held here is
// consulted by SettingsFilePath alone; the per-user and beside paths ignore it. OpenPerUserFolder
// works on descriptors, so the owner and type it checks belong to the very folder it hands back.
std::optional<std::string>& PathOverride() {
  static std::optional<std::string> path;
  return path;
}

std::string ExecutablePath() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n > 0) {
    // readlink writes no terminating NUL, so the length it returned has to bound the string.
    std::string path(buf, static_cast<size_t>(n));
    // An executable replaced while running (an upgrade) shows as
    // "<path> (deleted)"; its settings still belong beside <path>.
    static constexpr const char kDeleted[] = " (deleted)";
    const size_t len = sizeof(kDeleted) - 1;
    struct stat st;
    // The suffix is cut only when no file has that full name, so a program really called "x
    // (deleted)" keeps its name.
    if (path.size() > len && path.compare(path.size() - len, len, kDeleted) == 0 &&
        lstat(path.c_str(), &st) != 0)
      path.resize(path.size() - len);
    return path;
  }
  // Without /proc: the name the kernel started us with, made absolute.
  const char* execfn = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  std::string path = execfn ? execfn : "vorn";
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  return path;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "/";
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string FileName(const std::string& path) {
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the name.
  return path.substr(path.rfind('/') + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string PerUserPathFor(const std::string& beside) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string config =
      xdg && xdg[0] == '/' ? WithoutTrailingSlashes(xdg) : HomeFolder() + "/.config";
  // A config folder of "/" becomes empty here, giving "/vorn/..." and not "//vorn/...".
  return (config == "/" ? "" : config) + "/vorn/" + FileName(beside);
}

}  // namespace

std::string ReplaceExtensionWithIni(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a/b.d/vorn" has no extension and becomes
  // "/a/b.d/vorn.ini".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return path.substr(0, dot) + ".ini";
  return path + ".ini";
}

std::string SettingsFilePath() {
  if (PathOverride()) return *PathOverride();
  const std::string beside = ReplaceExtensionWithIni(ExecutablePath());
  // Creating a file needs write and search permission on the folder; the second test covers an
  // existing writable file in a folder that is not. AT_EACCESS asks for the effective user, the
  // one that opens files.
  if (faccessat(AT_FDCWD, FolderOf(beside).c_str(), W_OK | X_OK, AT_EACCESS) == 0 ||
      faccessat(AT_FDCWD, beside.c_str(), W_OK, AT_EACCESS) == 0)
    return beside;
  return PerUserPathFor(beside);
}

std::string PerUserSettingsPath() {
  return PerUserPathFor(ReplaceExtensionWithIni(ExecutablePath()));
}

std::string BesideSettingsPath() {
  return ReplaceExtensionWithIni(ExecutablePath());
}

namespace {

// Sole owner of a descriptor, closed on every return path; a negative value means none. Copying is
// deleted because two owners would close the same number twice.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int Refuse(int error) {
  errno = error;
  return -1;
}

// The folder a symbolic link in parent names, when the link is the runner's
// or the parent's owner's: the link is held open, so its owner and its text
// come from the one object.
int FollowTrustedLink(int parent, const char* name, const struct stat& parentStat) {
  // O_PATH with O_NOFOLLOW opens the link itself, not its target, which lets fstat report the
  // link's owner and readlinkat with an empty name read its text.
  const ScopedFd link(openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat ls;
  if (link.get() < 0 || fstat(link.get(), &ls) != 0) return -1;
  if (!S_ISLNK(ls.st_mode)) return Refuse(ENOTDIR);
  if (ls.st_uid != geteuid() && ls.st_uid != parentStat.st_uid) return Refuse(EACCES);
  char text[PATH_MAX];
  const ssize_t n = readlinkat(link.get(), "", text, sizeof text - 1);
  if (n <= 0) return Refuse(EACCES);
  text[n] = '\0';
  // A relative target counts from the folder that holds the link, hence parent; for an absolute
  // one the descriptor plays no part.
  return openat(text[0] == '/' ? AT_FDCWD : parent, text, kFolderFlags);
}

}  // namespace

int OpenPerUserFolder(bool create) {
  const std::string folder = FolderOf(PerUserSettingsPath());
  const std::string config = FolderOf(folder);
  const std::string name = FileName(folder);
  ScopedFd parent(open(config.c_str(), kFolderFlags));
  if (parent.get() < 0 && errno == ENOENT && create && MakePrivateFolders(config))
    parent.reset(open(config.c_str(), kFolderFlags));
  struct stat ps;
  if (parent.get() < 0 || fstat(parent.get(), &ps) != 0) return -1;

  const int flags = kFolderFlags | O_NOFOLLOW;
  bool made = false;
  ScopedFd dir(openat(parent.get(), name.c_str(), flags));
  if (dir.get() < 0 && errno == ENOENT && create) {
    made = mkdirat(parent.get(), name.c_str(), 0700) == 0;
    // EEXIST means another process made the folder after the first open. It is then opened and
    // checked like any existing one, and made stays false, so its mode is left alone.
    if (!made && errno != EEXIST) return -1;
    dir.reset(openat(parent.get(), name.c_str(), flags));
  }
  // O_NOFOLLOW answers ELOOP for a link (ENOTDIR on some file systems).
  if (dir.get() < 0 && (errno == ELOOP || errno == ENOTDIR))
    dir.reset(FollowTrustedLink(parent.get(), name.c_str(), ps));
  struct stat st;
  if (dir.get() < 0 || fstat(dir.get(), &st) != 0) return -1;
  // Every route ends here, whether the folder was found, made or reached through a link, so the
  // owner check covers them all.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return Refuse(EACCES);
  if (made && fchmod(dir.get(), 0700) != 0) return -1;  // whatever the umask
  // The caller now owns the descriptor and has to close it.
  return dir.release();
}

bool MakePrivateFolders(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return chmod(path.c_str(), 0700) == 0;  // whatever the umask
  if (errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::string parent = FolderOf(path);
  // The recursion climbs until a parent exists or can be made; "/" is its own parent and "." has
  // none, so both end it.
  if (parent == path || parent == "." || !MakePrivateFolders(parent)) return false;
  return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0700) == 0;
}

void SetSettingsPathOverride(std::optional<std::string> path) {
  PathOverride() = std::move(path);
}

}  // namespace vorn
