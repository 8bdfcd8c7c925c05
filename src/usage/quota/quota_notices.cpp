// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/quota/quota_notices.h"

#include <charconv>

#include "settings/ini_file.h"
#include "usage/quota/quota_config.h"

namespace vorn::usage {

NoticeState ReadNotice(const std::string& path, const std::string& name, const std::string& mac) {
  const TIniFile ini(path);
  const std::string section = QuotaSection(name, mac);
  NoticeState s;
  const std::string month = ini.ReadString(section, "month_start_utc", "0");
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(month.data(), month.data() + month.size(), v);
  if (ec == std::errc() && end == month.data() + month.size()) s.monthStartUtc = v;
  const int level = ini.ReadInteger(section, "level", 0);
  s.level = level == 80 || level == 90 || level == 100 ? level : 0;
  return s;
}

void WriteNotice(const std::string& path, const std::string& name, const std::string& mac,
                 const NoticeState& state) {
  TIniFile ini(path);
  const std::string section = QuotaSection(name, mac);
  ini.WriteString(section, "month_start_utc", std::to_string(state.monthStartUtc));
  ini.WriteInteger(section, "level", state.level);
}

int DueLevel(const NoticeState& shown, int64_t monthStartUtc, int level) {
  const int before = shown.monthStartUtc == monthStartUtc ? shown.level : 0;
  return level > before ? level : 0;
}

}  // namespace vorn::usage
