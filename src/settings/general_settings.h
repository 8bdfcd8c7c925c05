// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vorn {

inline constexpr const char* kGeneralSection = "General";
inline constexpr const char* kStayOnTopKey = "StayOnTop";
inline constexpr const char* kNicKey = "NIC";
inline constexpr bool kStayOnTopDefault = true;
inline constexpr int kNicDefault = 0;

inline constexpr const char* kPlacementSection = "Placement";

// The stay-on-top choice; agrees with the check box and the menu item.
extern bool StayOnTopSetting;

}  // namespace vorn
