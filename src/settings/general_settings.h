// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/setting_key.h"

namespace vorn {

inline constexpr const char* kGeneralSection = "General";
inline constexpr const char* kPlacementSection = "Placement";

// The settings file's own keys (the window's place is form_util.h's):
//   ROW(handle, type, section, stored name, default, example, accepts)
#define VORN_GENERAL_KEYS(ROW)                                              \
  ROW(kStayOnTop, bool, kGeneralSection, "StayOnTop", true, false, nullptr) \
  ROW(kNic, int32_t, kGeneralSection, "NIC", 0, 2, nullptr)

VORN_GENERAL_KEYS(VORN_SETTING_HANDLE)
inline constexpr const TSettingRow* kGeneralKeys[] = {VORN_GENERAL_KEYS(VORN_SETTING_ENTRY)};

// The stay-on-top choice; agrees with the check box and the menu item.
extern bool StayOnTopSetting;

}  // namespace vorn
