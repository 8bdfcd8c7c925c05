// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/platform_choice.h"

#include <cstdlib>

namespace vorn {

const char* PlatformToRequest(const char* display, const char* qpaPlatform) {
  // Qt reads an empty QT_QPA_PLATFORM as no choice, and so does this.
  if (qpaPlatform && *qpaPlatform) return nullptr;
  if (!display || !*display) return nullptr;
  return "xcb";
}

void ChooseQtPlatform() {
  if (const char* p = PlatformToRequest(std::getenv("DISPLAY"), std::getenv("QT_QPA_PLATFORM")))
    setenv("QT_QPA_PLATFORM", p, 1);
}

}  // namespace vorn
