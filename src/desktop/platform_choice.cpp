// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/platform_choice.h"

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vorn {

namespace {

bool Set(const char* value) {
  return value && *value;
}

std::string Shown(const char* name, const char* value) {
  return std::string(name) + (value ? "=\"" + std::string(value) + "\"" : " unset");
}

// One entry of a platform list, "name:option=value": whether it can start.
bool CanStart(std::string_view entry, const char* display, const char* waylandDisplay) {
  const std::string_view name = entry.substr(0, entry.find(':'));
  if (name == "xcb") return Set(display);
  if (name.starts_with("wayland")) return Set(waylandDisplay);
  return !name.empty();  // offscreen, vnc, eglfs...: not ours to judge
}

}  // namespace

const char* PlatformToRequest(const char* display, const char* qpaPlatform) {
  // Qt reads an empty QT_QPA_PLATFORM as no choice, and so does this.
  if (qpaPlatform && *qpaPlatform) return nullptr;
  if (!display || !*display) return nullptr;
  return "xcb";
}

std::optional<std::string> NoSessionMessage(const char* display, const char* waylandDisplay,
                                            const char* qpaPlatform) {
  bool can = false;
  if (Set(qpaPlatform)) {
    // Qt tries the entries of a list in turn.
    std::string_view list(qpaPlatform);
    for (size_t from = 0; from <= list.size() && !can;) {
      const size_t end = std::min(list.find(';', from), list.size());
      can = CanStart(list.substr(from, end - from), display, waylandDisplay);
      from = end + 1;
    }
  } else {
    can = Set(display) || Set(waylandDisplay);
  }
  if (can) return std::nullopt;
  return "VORN needs an X11 or Wayland session: " + Shown("DISPLAY", display) + ", " +
         Shown("WAYLAND_DISPLAY", waylandDisplay) + ", " + Shown("QT_QPA_PLATFORM", qpaPlatform);
}

bool ChooseQtPlatform() {
  const char* display = std::getenv("DISPLAY");
  if (const auto message = NoSessionMessage(display, std::getenv("WAYLAND_DISPLAY"),
                                            std::getenv("QT_QPA_PLATFORM"))) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return false;
  }
  // Through Qt's lock: a thread of Qt's may read the environment meanwhile.
  if (const char* p = PlatformToRequest(display, std::getenv("QT_QPA_PLATFORM")))
    qputenv("QT_QPA_PLATFORM", QByteArray(p));
  return true;
}

}  // namespace vorn
