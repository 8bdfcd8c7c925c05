// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/quota/quota_notices.h"

#include "settings/ini_file.h"
#include "usage/quota/quota_config.h"

namespace vorn::usage {

// Remembers the notice level shown for each interface and its billing month, under the same
// section name as its allowance, and decides from that whether another is due.
NoticeState ReadNotice(const std::string& path, const std::string& name, const std::string& mac) {
  const TIniFile ini(path);
  const std::string section = QuotaSection(name, mac);
  NoticeState s;
  s.monthStartUtc = kNoticeMonthStart.Read(ini, section);
  s.level = kNoticeLevel.Read(ini, section);
  return s;
}

void WriteNotice(const std::string& path, const std::string& name, const std::string& mac,
                 const NoticeState& state) {
  TIniFile ini(path);
  const std::string section = QuotaSection(name, mac);
  kNoticeMonthStart.Write(ini, section, state.monthStartUtc);
  kNoticeLevel.Write(ini, section, state.level);
}

int DueLevel(const NoticeState& shown, int64_t monthStartUtc, int level) {
  // A level stored for another month counts as 0: after 90, a level of 80 gives 0 in that month
  // but 80 in the next.
  const int before = shown.monthStartUtc == monthStartUtc ? shown.level : 0;
  return level > before ? level : 0;
}

}  // namespace vorn::usage
