#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/vorn_error.h"
#include "settings/ini_text.h"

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

// Reads the whole file once. Anything but a readable regular text file of
// sane size is Unusable; reads then give the defaults and writes refuse, so a
// file we cannot understand is never overwritten.
FileText LoadFile(const std::string& path) {
  FileText f;
  // O_NONBLOCK: a FIFO in the file's place must not hang the program.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    f.state = (errno == ENOENT) ? FileState::Missing : FileState::Unusable;
    return f;
  }
  f.state = FileState::Unusable;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxSettingsFileSize) {
    f.mode = st.st_mode & 07777;
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    // One read normally does it; a file that grows meanwhile is read on
    // until it passes the cap.
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    bool ok = true;
    for (;;) {
      if (got == text.size()) text.resize(std::min(text.size() * 2, kMaxSettingsFileSize + 1));
      const ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
      if (got > kMaxSettingsFileSize) {
        ok = false;
        break;
      }
    }
    text.resize(got);
    if (ok && IsSettingsText(text)) {
      f.state = FileState::Ok;
      f.text = std::move(text);
    }
  }
  close(fd);
  return f;
}

std::optional<std::string> DirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string(".");
  if (slash == 0) return std::string("/");
  return path.substr(0, slash);
}

// The file a write really replaces: a symbolic link stays and its target is
// replaced. nullopt for a loop or an unreadable link.
std::optional<std::string> WriteTarget(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
    std::string link(buf.data(), static_cast<size_t>(n));
    path = link[0] == '/' ? link : *DirName(path) + "/" + link;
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

// Writes data to a temporary file beside target and renames it over target,
// so the file is at every moment either the old or the new one. On failure
// the target is untouched and the temporary file gone.
bool ReplaceFile(const std::string& target, const std::string& data, const FileText& old) {
  const std::string dir = *DirName(target);
  const std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  std::string tmp = dir + "/." + base + ".XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  if (ok && old.state == FileState::Ok) {
    // Keep the owner where we may (root editing a user's file), and the mode.
    if (fchown(fd, old.uid, old.gid) != 0) { /* not ours to give away; keep ours */ }
    ok = fchmod(fd, old.mode) == 0;
  } else if (ok) {
    ok = fchmod(fd, NewFileMode()) == 0;
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable; the new file is in place either way.
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// The profile functions open the file itself for writing, so a read-only
// file refuses the write even where its folder would allow the rename.
bool CanWriteInPlace(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool IsHexDigit(char c, uint32_t& v) {
  if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0');
  else if (c >= 'a' && c <= 'f') v = static_cast<uint32_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = static_cast<uint32_t>(c - 'A' + 10);
  else return false;
  return true;
}

}  // namespace

int32_t ParseIniInteger(const std::string& raw, int32_t def) {
  std::string_view text = raw;
  std::string replaced;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    replaced.reserve(raw.size() - 1);
    replaced.push_back('$');
    replaced.append(raw, 2, std::string::npos);
    text = replaced;
  }
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= n) return def;

  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    ++i;
    if (i >= n) return def;
    uint64_t value = 0;
    for (; i < n; ++i) {
      uint32_t d;
      if (!IsHexDigit(text[i], d)) return def;
      value = (value << 4) | d;
      if (value > 0xFFFFFFFFull) return def;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= n) return def;
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  uint64_t value = 0;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return def;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > limit) return def;
  }
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  const FileText f = LoadFile(fileName_);
  std::optional<std::string> value;
  if (f.state == FileState::Ok) value = FindIniValue(f.text, section, key);
  std::string result = value ? std::move(*value) : def;
  if (result.size() > kMaxValueLength) result.resize(kMaxValueLength);
  return result;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
  const FileText f = LoadFile(fileName_);
  if (f.state != FileState::Ok) return def;
  std::optional<std::string> value = FindIniValue(f.text, section, key);
  if (!value) return def;
  if (value->size() > kMaxValueLength) value->resize(kMaxValueLength);
  return ParseIniInteger(*value, def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const EVornError refused("Unable to write to " + fileName_);
  const std::optional<std::string> target = WriteTarget(fileName_);
  if (!target) throw refused;
  const FileText old = LoadFile(*target);
  if (old.state == FileState::Unusable) throw refused;
  // A file without any write permission is read-only by intent; that holds
  // for root too, who could write it anyway.
  if (old.state == FileState::Ok && ((old.mode & 0222) == 0 || !CanWriteInPlace(*target))) throw refused;
  const std::optional<std::string> text = SetIniValue(old.text, section, key, value);
  if (!text || !ReplaceFile(*target, *text, old)) throw refused;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace vorn
