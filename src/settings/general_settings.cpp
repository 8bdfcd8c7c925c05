#include "settings/general_settings.h"

namespace vorn {

bool StayOnTopSetting = kStayOnTopDefault;

}  // namespace vorn
