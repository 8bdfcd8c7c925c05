// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/window_system_choice.h"

#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <memory>

// AddressSanitizer's leak check: GCC says so with a macro, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define VORN_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_LEAK_CHECK 1
#endif
#endif
#ifdef VORN_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include "desktop/generic/generic_window_system.h"
#include "desktop/x11/x11_window_system.h"

namespace vorn {

namespace {

// Picks the window system once from Qt's platform name and keeps it for the life of the process,
// with an override that is looked at first on every call. The exit path asks through the same
// accessor, so an override decides it too.
IWindowSystem* g_override = nullptr;

std::unique_ptr<IWindowSystem> Choose(const QString& platform) {
  if (platform == QLatin1String("xcb")) return MakeX11WindowSystem();
  return MakeGenericWindowSystem(platform);
}

}  // namespace

IWindowSystem& WindowSystem() {
  if (g_override) return *g_override;
  static const std::unique_ptr<IWindowSystem> chosen = Choose(QGuiApplication::platformName());
  return *chosen;
}

void EndHereIfTeardownMayHang(int rc) {
  if (!WindowSystem().TeardownMayHang()) return;
#ifdef VORN_LEAK_CHECK
  __lsan_do_leak_check();
#endif
  // _exit runs no destructors or exit handlers and flushes no stdio buffers, so pending output has
  // to go out here.
  std::fflush(nullptr);
  _exit(rc);
}

void SetWindowSystemOverride(IWindowSystem* system) {
  g_override = system;
}

}  // namespace vorn
