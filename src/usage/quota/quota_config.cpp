// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/quota/quota_config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "settings/ini_file.h"
#include "settings/settings_path.h"

namespace vorn::usage {

namespace {

// Keeps each interface's allowance and month start day in its own ini section. ReadQuota and
// WriteQuota both name that section through QuotaSection, so a choice is found again only under
// the same name and mac. QuotaLevel turns used bytes into a threshold, in 128 bits because ten
// times a 64-bit count may not fit in 64.
__extension__ typedef unsigned __int128 u128;

std::string FolderOf(const std::string& path) {
  // "/usage.ini" gives "/", and a bare "usage.ini" gives ".".
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::string DefaultQuotaIniPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/vorn/usage.ini";
  const char* home = std::getenv("HOME");
  // A relative HOME counts as unset, and the password database is asked instead.
  std::string h = home && home[0] == '/' ? home : "";
  if (h.empty())
    if (const passwd* pw = getpwuid(getuid())) h = pw->pw_dir;
  return h + "/.config/vorn/usage.ini";
}

std::string QuotaSection(const std::string& name, const std::string& mac) {
  return mac.empty() ? name : name + " " + mac;
}

QuotaChoice ReadQuota(const std::string& iniPath, const std::string& name, const std::string& mac) {
  const TIniFile ini(iniPath);
  const std::string section = QuotaSection(name, mac);
  QuotaChoice c;
  c.allowanceBytes = kAllowanceBytes.Read(ini, section);
  c.monthStartDay = kMonthStartDay.Read(ini, section);
  return c;
}

void WriteQuota(const std::string& iniPath, const std::string& name, const std::string& mac,
                const QuotaChoice& choice) {
  MakePrivateFolders(FolderOf(iniPath));
  TIniFile ini(iniPath);
  const std::string section = QuotaSection(name, mac);
  kAllowanceBytes.Write(ini, section, choice.allowanceBytes);
  kMonthStartDay.Write(ini, section, choice.monthStartDay);
}

int QuotaLevel(uint64_t usedBytes, uint64_t allowanceBytes) {
  // Without this, 0 >= 0 would report 100 for an interface without an allowance.
  if (allowanceBytes == 0) return 0;
  // used / allowance >= n / 10, without overflow: used * 10 >= n * allowance.
  const u128 used10 = static_cast<u128>(usedBytes) * 10;
  // Highest first, so the first match wins: 850 of 1000 gives 8500, under 9000 but not 8000, so
  // 80.
  for (const int n : {10, 9, 8})
    if (used10 >= static_cast<u128>(allowanceBytes) * n) return n * 10;
  return 0;
}

}  // namespace vorn::usage
