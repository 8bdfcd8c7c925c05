// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The monthly allowances in usage.ini: one section per interface, named by
// the interface's name and address as the database knows them
// ("[eth0 aa:bb:cc:dd:ee:ff]", "[wg0]" where it has none), with
//   allowance_bytes = 50000000000   (0 or missing: no allowance)
//   month_start_day = 1             (1-28; the day a billing month starts)
// Written with the settings file's safe writer, read by the window and the
// recorder.

#include <cstdint>
#include <string>

#include "settings/setting_key.h"

namespace vorn::usage {

constexpr bool IsMonthStartDay(int32_t day) {
  return day >= 1 && day <= 28;
}

// usage.ini's keys, in the section of each interface:
//   ROW(handle, type, section, stored name, default, example, accepts)
#define VORN_QUOTA_KEYS(ROW)                                                           \
  ROW(kAllowanceBytes, uint64_t, nullptr, "allowance_bytes", 0, 50000000000u, nullptr) \
  ROW(kMonthStartDay, int32_t, nullptr, "month_start_day", 1, 15, IsMonthStartDay)

VORN_QUOTA_KEYS(VORN_SETTING_HANDLE)
inline constexpr const TSettingRow* kQuotaKeys[] = {VORN_QUOTA_KEYS(VORN_SETTING_ENTRY)};

// $XDG_CONFIG_HOME/vorn/usage.ini (absolute, else ~/.config/vorn/usage.ini).
std::string DefaultQuotaIniPath();

std::string QuotaSection(const std::string& name, const std::string& mac);

struct QuotaChoice {
  uint64_t allowanceBytes = kAllowanceBytes.def;  // 0: none
  int monthStartDay = kMonthStartDay.def;
  friend bool operator==(const QuotaChoice&, const QuotaChoice&) = default;
};

// A missing or unusable file, section or key reads as the defaults; a day
// outside 1-28 as 1; an allowance that is no decimal number as none.
QuotaChoice ReadQuota(const std::string& iniPath, const std::string& name, const std::string& mac);

// Creates the file's folder (0700) where it is missing. Throws EVornError
// ("Unable to write to <path>") when the file cannot be written.
void WriteQuota(const std::string& iniPath, const std::string& name, const std::string& mac,
                const QuotaChoice& choice);

// The threshold reached by used bytes of an allowance: 100, 90, 80 or 0.
int QuotaLevel(uint64_t usedBytes, uint64_t allowanceBytes);

}  // namespace vorn::usage
