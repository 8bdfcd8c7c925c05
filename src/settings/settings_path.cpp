#include "settings/settings_path.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace vorn {

namespace {

std::optional<std::string>& PathOverride() {
  static std::optional<std::string> path;
  return path;
}

std::string ExecutablePath() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n > 0) {
    std::string path(buf, static_cast<size_t>(n));
    // An executable replaced while running (an upgrade) shows as
    // "<path> (deleted)"; its settings still belong beside <path>.
    static constexpr const char kDeleted[] = " (deleted)";
    const size_t len = sizeof(kDeleted) - 1;
    struct stat st;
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

}  // namespace

std::string ReplaceExtensionWithIni(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return path.substr(0, dot) + ".ini";
  return path + ".ini";
}

std::string SettingsFilePath() {
  if (PathOverride()) return *PathOverride();
  return ReplaceExtensionWithIni(ExecutablePath());
}

void SetSettingsPathOverride(std::optional<std::string> path) { PathOverride() = std::move(path); }

}  // namespace vorn
