// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include "common/vorn_error.h"
#include "settings/ini_text.h"
#include "settings/settings_path.h"

namespace vorn {

namespace {

enum class FileState { Missing, Unusable, Ok };

struct FileText {
  FileState state = FileState::Missing;
  std::string text;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// A descriptor closed with its scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Reads the whole open file once. Anything but a regular text file of sane
// size is Unusable; reads then give the defaults and writes refuse, so a file
// we cannot understand is never overwritten.
FileText ReadOpenFile(int fd) {
  FileText f;
  f.state = FileState::Unusable;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxSettingsFileSize)
    return f;
  f.mode = st.st_mode & 07777;
  f.uid = st.st_uid;
  f.gid = st.st_gid;
  // One read normally does it; a file that grows meanwhile is read on until
  // it passes the cap.
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) text.resize(std::min(text.size() * 2, kMaxSettingsFileSize + 1));
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return f;
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got > kMaxSettingsFileSize) return f;
  }
  text.resize(got);
  if (IsSettingsText(text)) {
    f.state = FileState::Ok;
    f.text = std::move(text);
  }
  return f;
}

// O_NONBLOCK: a FIFO in the file's place must not hang the program.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

FileText LoadFile(const std::string& path) {
  const Fd fd(open(path.c_str(), kReadFlags));
  if (!fd.ok()) {
    FileText f;
    f.state = (errno == ENOENT) ? FileState::Missing : FileState::Unusable;
    return f;
  }
  return ReadOpenFile(fd.get());
}

// "a/b/c" -> {"a/b", "c"}; "c" -> {".", "c"}; "/c" -> {"/", "c"}.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The per-user file is read in its folder as OpenPerUserFolder takes it: a
// folder it refuses reads as all defaults. Until the per-user file exists,
// the file beside the executable (which could not be written, or the
// per-user file would not be in use) gives the settings.
FileText LoadPerUserFile(const std::string& path) {
  const Fd dir(OpenPerUserFolder(false));
  FileText f;
  if (!dir.ok()) {
    if (errno != ENOENT) {
      f.state = FileState::Unusable;
      return f;
    }
  } else {
    const Fd fd(openat(dir.get(), SplitPath(path).second.c_str(), kReadFlags));
    if (fd.ok()) return ReadOpenFile(fd.get());
    if (errno != ENOENT) {
      f.state = FileState::Unusable;
      return f;
    }
  }
  return LoadFile(BesideSettingsPath());
}

// Said once a run: the settings go to the per-user file although there is a
// file beside the executable.
void TellWrittenElsewhere(const std::string& perUser) {
  static bool told = false;
  if (told) return;
  told = true;
  const std::string beside = BesideSettingsPath();
  const char* why = faccessat(AT_FDCWD, beside.c_str(), W_OK, AT_EACCESS) == 0
                        ? "its folder takes no new file"
                        : std::strerror(errno);
  std::fprintf(stderr, "vorn: %s cannot be written (%s); the settings are written to %s\n",
               beside.c_str(), why, perUser.c_str());
}

bool IsPerUserFile(const std::string& path) {
  return path == PerUserSettingsPath();
}

FileText LoadSettings(const std::string& path) {
  return IsPerUserFile(path) ? LoadPerUserFile(path) : LoadFile(path);
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != "..";
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::function<void(IniWriteStep)>& WriteHook() {
  static std::function<void(IniWriteStep)> hook;
  return hook;
}

void Step(IniWriteStep step) {
  if (WriteHook()) WriteHook()(step);
}

// Where a write lands: a name in a folder held open, so that no later step
// looks the path up again.
struct Target {
  Fd dir;
  std::string name;
  bool exists = false;
  struct stat st {};
};

// Follows the settings path to the file a write replaces. A symbolic link is
// followed only where it cannot be someone else's choice (it belongs to the
// runner, or to the owner of the folder it sits in) and only to a file the
// runner owns: never to a missing name, which the write would create
// wherever the link says. Any other file than a regular one of the runner's
// refuses the write.
std::optional<Target> FindTarget(Fd dir, std::string name) {
  const uid_t me = geteuid();
  bool viaLink = false;
  for (int depth = 0; depth < 40; ++depth) {
    if (!IsPlainName(name)) return std::nullopt;
    struct stat st;
    if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || viaLink) return std::nullopt;
      return Target{std::move(dir), std::move(name), false, {}};
    }
    if (S_ISREG(st.st_mode)) {
      if (st.st_uid != me) return std::nullopt;
      return Target{std::move(dir), std::move(name), true, st};
    }
    if (!S_ISLNK(st.st_mode)) return std::nullopt;

    // The link itself, held open: its owner and its text come from the one
    // object.
    const Fd link(openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat ls, ds;
    if (!link.ok() || fstat(link.get(), &ls) != 0 || !S_ISLNK(ls.st_mode) ||
        fstat(dir.get(), &ds) != 0)
      return std::nullopt;
    if (ls.st_uid != me && ls.st_uid != ds.st_uid) return std::nullopt;
    char buf[PATH_MAX];
    const ssize_t n = readlinkat(link.get(), "", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
    const std::string text(buf, static_cast<size_t>(n));
    auto [linkDir, linkName] = SplitPath(text);
    Fd next(openat(text[0] == '/' ? AT_FDCWD : dir.get(), linkDir.c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!next.ok()) return std::nullopt;
    dir = std::move(next);
    name = std::move(linkName);
    viaLink = true;
  }
  return std::nullopt;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

mode_t NewFileMode() {
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

// A temporary file's name: "." + name + "." + six characters of this set.
constexpr char kTempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTempSuffix = 6;

bool IsTempNameOf(const char* entry, const std::string& name) {
  const std::string_view e(entry);
  const size_t prefix = name.size() + 2;
  if (e.size() != prefix + kTempSuffix || e[0] != '.' || e.compare(1, name.size(), name) != 0 ||
      e[name.size() + 1] != '.')
    return false;
  return e.substr(prefix).find_first_not_of(std::string_view(kTempChars, sizeof kTempChars - 1)) ==
         std::string_view::npos;
}

// Creates "." + name + ".XXXXXX" in dir, exclusively, for the runner only.
Fd CreateTemp(int dir, const std::string& name, std::string& tmpName) {
  static std::mt19937_64 rng(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmpName = "." + name + ".";
    for (size_t i = 0; i < kTempSuffix; ++i) tmpName += kTempChars[rng() % (sizeof kTempChars - 1)];
    const int fd =
        openat(dir, tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return Fd(fd);
  }
  return Fd();
}

// Temporary files of a writer that was killed before its rename: our own
// name pattern, regular, the runner's, and last written longer ago than any
// write takes (so a second copy's write in flight keeps its file).
void RemoveLeftovers(int dir, const std::string& name) {
  const int copy = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return;
  DIR* d = fdopendir(copy);
  if (!d) {
    close(copy);
    return;
  }
  const time_t now = time(nullptr);
  while (const dirent* e = readdir(d)) {
    if (!IsTempNameOf(e->d_name, name)) continue;
    struct stat st;
    if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    if (now - st.st_mtime < kLeftoverAgeSeconds) continue;
    unlinkat(dir, e->d_name, 0);
  }
  closedir(d);
}

// Overwrites the target itself: not atomic, so only where no temporary file
// can be made beside it.
bool RewriteInPlace(const Target& t, const std::string& data) {
  const Fd fd(openat(t.dir.get(), t.name.c_str(),
                     O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  struct stat st;
  if (!fd.ok() || fstat(fd.get(), &st) != 0 || !SameFile(st, t.st) || st.st_uid != geteuid())
    return false;
  return WriteAll(fd.get(), data) && ftruncate(fd.get(), static_cast<off_t>(data.size())) == 0 &&
         fsync(fd.get()) == 0;
}

// Writes data to a temporary file beside the target and renames it over the
// target, so the file is at every moment either the old or the new one. On
// failure the target is untouched and the temporary file gone. The new file
// is the runner's, with the old file's mode (and group where the runner may).
bool ReplaceFile(const Target& t, const std::string& data, const FileText& old,
                 const std::string& folderPath, const struct stat& folder) {
  std::string tmpName;
  Fd fd = CreateTemp(t.dir.get(), t.name, tmpName);
  if (!fd.ok()) {
    // A file of the runner's that may be written, in a folder that takes no
    // new file: written where it is, as the only way left.
    return (errno == EACCES || errno == EPERM) && t.exists && RewriteInPlace(t, data);
  }
  bool ok = WriteAll(fd.get(), data);
  if (ok && old.state == FileState::Ok) {
    if (old.gid != getegid() &&
        fchown(fd.get(), static_cast<uid_t>(-1), old.gid) != 0) { /* keep ours */
    }
    ok = fchmod(fd.get(), old.mode) == 0;
  } else if (ok) {
    ok = fchmod(fd.get(), NewFileMode()) == 0;
  }
  ok = ok && fsync(fd.get()) == 0;
  ok = (close(fd.release()) == 0) && ok;
  Step(IniWriteStep::TempWritten);
  Step(IniWriteStep::BeforeRename);
  // The settings path must still name the folder we hold and the file we
  // read; a folder moved or swapped meanwhile refuses the write.
  struct stat now;
  ok = ok && stat(folderPath.c_str(), &now) == 0 && SameFile(now, folder);
  if (ok && t.exists) {
    ok =
        fstatat(t.dir.get(), t.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, t.st);
    ok = ok && renameat(t.dir.get(), tmpName.c_str(), t.dir.get(), t.name.c_str()) == 0;
  } else if (ok) {
    ok =
        renameat2(t.dir.get(), tmpName.c_str(), t.dir.get(), t.name.c_str(), RENAME_NOREPLACE) == 0;
    // A file system without that flag: look once more, then rename.
    if (!ok && errno == EINVAL)
      ok = fstatat(t.dir.get(), t.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT &&
           renameat(t.dir.get(), tmpName.c_str(), t.dir.get(), t.name.c_str()) == 0;
  }
  if (!ok) {
    unlinkat(t.dir.get(), tmpName.c_str(), 0);
    return false;
  }
  // Make the rename itself durable; the new file is in place either way.
  fsync(t.dir.get());
  RemoveLeftovers(t.dir.get(), t.name);
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  const FileText f = LoadSettings(fileName_);
  std::optional<std::string> value;
  if (f.state == FileState::Ok) value = FindIniValue(f.text, section, key);
  std::string result = value ? std::move(*value) : def;
  if (result.size() > kMaxValueLength) result.resize(kMaxValueLength);
  return result;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t def) const {
  const FileText f = LoadSettings(fileName_);
  if (f.state != FileState::Ok) return def;
  std::optional<std::string> value = FindIniValue(f.text, section, key);
  if (!value) return def;
  if (value->size() > kMaxValueLength) value->resize(kMaxValueLength);
  return ParseIniInteger(*value, def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  // The reason is the failed call's errno where there is one.
  const auto refused = [this](const char* why = nullptr) {
    return EVornError("Unable to write to " + fileName_,
                      why ? why : (errno ? std::strerror(errno) : "refused"));
  };
  const auto [folderPath, name] = SplitPath(fileName_);
  const bool perUser = IsPerUserFile(fileName_);
  errno = 0;
  Fd dir(perUser ? OpenPerUserFolder(true)
                 : open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat folder;
  if (!dir.ok() || fstat(dir.get(), &folder) != 0) throw refused();
  Step(IniWriteStep::FolderOpened);
  errno = 0;
  const std::optional<Target> target = FindTarget(std::move(dir), name);
  if (!target) throw refused("not a plain file of the user's own");
  FileText old;
  if (target->exists) {
    errno = 0;
    const Fd fd(openat(target->dir.get(), target->name.c_str(), kReadFlags | O_NOFOLLOW));
    struct stat st;
    if (!fd.ok() || fstat(fd.get(), &st) != 0) throw refused();
    if (!SameFile(st, target->st) || st.st_uid != geteuid())
      throw refused("not a plain file of the user's own");
    old = ReadOpenFile(fd.get());
    if (old.state != FileState::Ok) throw refused("unreadable as text");
    // A read-only file refuses the write even where its folder would allow
    // the rename, so the file itself must open for writing. A file without
    // any write permission is read-only by intent; that holds for root too,
    // who could write it anyway.
    if ((old.mode & 0222) == 0) throw refused("the file is read-only");
    errno = 0;
    const Fd w(openat(target->dir.get(), target->name.c_str(),
                      O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!w.ok()) throw refused();
  } else if (perUser) {
    // The first write takes over what the file beside the executable held;
    // the new file still gets the runner's own mode.
    const FileText beside = LoadFile(BesideSettingsPath());
    if (beside.state == FileState::Ok) old.text = beside.text;
  }
  Step(IniWriteStep::TargetChecked);
  const std::optional<std::string> text = SetIniValue(old.text, section, key, value);
  if (!text) throw refused("the value cannot be stored in its layout");
  errno = 0;
  if (!ReplaceFile(*target, *text, old, folderPath, folder)) throw refused();
  struct stat beside;
  if (perUser && stat(BesideSettingsPath().c_str(), &beside) == 0) TellWrittenElsewhere(fileName_);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void SetIniWriteHook(std::function<void(IniWriteStep)> hook) {
  WriteHook() = std::move(hook);
}

}  // namespace vorn
