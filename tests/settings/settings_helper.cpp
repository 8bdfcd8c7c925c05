// A small program for the settings tests, run as a child process:
//   settings_helper path        prints where its settings file lies
//   settings_helper wait-path   the same, after a line on stdin
//   settings_helper loop FILE FD   writes "General"/"NIC" to FILE, counting
//       up from the value found, and reports "S n" before and "D n" after
//       each write on descriptor FD, until killed.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/ini_file.h"
#include "settings/settings_path.h"

int main(int argc, char** argv) {
  using namespace vorn;
  if (argc == 2 && std::strcmp(argv[1], "path") == 0) {
    std::printf("%s\n", SettingsFilePath().c_str());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "wait-path") == 0) {
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) return 2;
    std::printf("%s\n", SettingsFilePath().c_str());
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "loop") == 0) {
    SetSettingsPathOverride(std::string(argv[2]));
    const int fd = std::atoi(argv[3]);
    TIniFile ini(SettingsFilePath());
    for (int32_t v = ini.ReadInteger("General", "NIC", 0) + 1;; ++v) {
      char msg[32];
      int n = std::snprintf(msg, sizeof msg, "S %d\n", v);
      if (write(fd, msg, static_cast<size_t>(n)) != n) return 3;
      ini.WriteInteger("General", "NIC", v);
      n = std::snprintf(msg, sizeof msg, "D %d\n", v);
      if (write(fd, msg, static_cast<size_t>(n)) != n) return 3;
    }
  }
  std::fprintf(stderr, "usage: settings_helper path | wait-path | loop FILE FD\n");
  return 2;
}
