// SPDX-License-Identifier: GPL-3.0-or-later
// A small program for the settings tests, run as a child process:
//   settings_helper path        prints where its settings file lies
//   settings_helper wait-path   the same, after a line on stdin
//   settings_helper loop FILE FD   writes "General"/"NIC" to FILE, counting
//       up from the value found, and reports "S n" before and "D n" after
//       each write on descriptor FD, until killed.
//   settings_helper hold FILE FD   begins a write to FILE, reports "T" on FD
//       once its temporary file is written, and waits there to be killed.
//   settings_helper write SECTION KEY VALUE [KEY VALUE]...   one write to its
//       settings file per key; prints the error's message where one is refused
//   settings_helper read SECTION KEY   prints the value (or "<none>")

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/vorn_error.h"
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
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
    const int fd = std::atoi(argv[3]);
    SetIniWriteHook([fd](IniWriteStep step) {
      if (step != IniWriteStep::TempWritten) return;
      if (write(fd, "T\n", 2) != 2) _exit(3);
      for (;;) pause();
    });
    TIniFile(argv[2]).WriteInteger("General", "NIC", 99);
    return 4;
  }
  if (argc >= 5 && argc % 2 == 1 && std::strcmp(argv[1], "write") == 0) {
    try {
      for (int i = 3; i + 1 < argc; i += 2)
        TIniFile(SettingsFilePath()).WriteString(argv[2], argv[i], argv[i + 1]);
      std::printf("written\n");
    } catch (const EVornError& e) {
      std::printf("%s\n", e.what());
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "read") == 0) {
    std::printf("%s\n",
                TIniFile(SettingsFilePath()).ReadString(argv[2], argv[3], "<none>").c_str());
    return 0;
  }
  std::fprintf(stderr,
               "usage: settings_helper path | wait-path | loop FILE FD | hold FILE FD | write S K "
               "V | read S K\n");
  return 2;
}
