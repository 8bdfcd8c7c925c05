// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The allowance notices already shown, one per threshold and billing month,
// kept across restarts of the recorder in a small file beside the database
// (quota-notices.ini):
//   [eth0 aa:bb:cc:dd:ee:ff]
//   month_start_utc = 1796083200   (the billing month they belong to)
//   level = 90                     (the highest threshold shown in it)

#include <cstdint>
#include <string>

#include "settings/setting_key.h"

namespace vorn::usage {

constexpr bool IsNoticeLevel(int32_t level) {
  return level == 0 || level == 80 || level == 90 || level == 100;
}

// quota-notices.ini's keys, in the section of each interface:
//   ROW(handle, type, section, stored name, default, example, accepts)
#define VORN_NOTICE_KEYS(ROW)                                                         \
  ROW(kNoticeMonthStart, int64_t, nullptr, "month_start_utc", 0, 1796083200, nullptr) \
  ROW(kNoticeLevel, int32_t, nullptr, "level", 0, 90, IsNoticeLevel)

VORN_NOTICE_KEYS(VORN_SETTING_HANDLE)
inline constexpr const TSettingRow* kNoticeKeys[] = {VORN_NOTICE_KEYS(VORN_SETTING_ENTRY)};

struct NoticeState {
  int64_t monthStartUtc = kNoticeMonthStart.def;
  int level = kNoticeLevel.def;  // 0, 80, 90 or 100
  friend bool operator==(const NoticeState&, const NoticeState&) = default;
};

NoticeState ReadNotice(const std::string& path, const std::string& name, const std::string& mac);
// Throws EVornError when the file cannot be written.
void WriteNotice(const std::string& path, const std::string& name, const std::string& mac,
                 const NoticeState& state);

// The threshold to show now, or 0: the level reached in the billing month
// starting at monthStartUtc when it is above the one shown in that month.
// A jump past several thresholds shows the highest only.
int DueLevel(const NoticeState& shown, int64_t monthStartUtc, int level);

}  // namespace vorn::usage
