// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/general_settings.h"

namespace vorn {

bool StayOnTopSetting = kStayOnTop.def;

}  // namespace vorn
