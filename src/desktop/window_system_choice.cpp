// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/window_system_choice.h"

#include <QGuiApplication>
#include <memory>

#include "desktop/generic/generic_window_system.h"
#include "desktop/x11/x11_window_system.h"

namespace vorn {

namespace {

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

void SetWindowSystemOverride(IWindowSystem* system) {
  g_override = system;
}

}  // namespace vorn
