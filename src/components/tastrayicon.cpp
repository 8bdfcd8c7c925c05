// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/tastrayicon.h"

#include <QAction>
#include <QDBusConnection>
#include <QEvent>
#include <functional>
#include <utility>

#include "desktop/sni_host_watch.h"

namespace vorn {

namespace {

constexpr qsizetype kTooltipLimit = 63;

std::function<bool()>& TrayHostProbe() {
  static std::function<bool()> probe = &QSystemTrayIcon::isSystemTrayAvailable;
  return probe;
}

std::optional<TASTrayIcon::TrayPath>& PathOverride() {
  static std::optional<TASTrayIcon::TrayPath> path;
  return path;
}

}  // namespace

TASTrayIcon::TrayPath TASTrayIcon::AskQtForPath(TASTrayIcon* icon) {
  // Qt tells no one which path it took, but on D-Bus it exports the menu
  // and gives a menu handed to the icon a platform menu; on the XEmbed path
  // Qt draws the menu itself and makes none. The probe lives as long as
  // the icon's own parts (Qt's D-Bus menu export points into it until the
  // icon is gone), so it goes only once the base class is destroyed.
  auto* probe = new QMenu;
  icon->setContextMenu(probe);
  const bool dbus = probe->platformMenu() != nullptr;
  icon->setContextMenu(nullptr);
  QObject::connect(icon, &QObject::destroyed, probe, [probe] { delete probe; });
  return dbus ? TrayPath::DBus : TrayPath::XEmbed;
}

TASTrayIcon::TASTrayIcon(QWidget* owner) : QSystemTrayIcon(owner), FOwner(owner) {
  connect(this, &QSystemTrayIcon::activated, this, &TASTrayIcon::HandleActivation);
  if (owner) owner->installEventFilter(this);
  FPath = PathOverride() ? *PathOverride() : AskQtForPath(this);
  if (FPath == TrayPath::DBus) {
    FHostWatch = new StatusNotifierHostWatch(QDBusConnection::sessionBus(), this);
    connect(FHostWatch, &StatusNotifierHostWatch::PresentChanged, this, [this] {
      if (FLoaded) CheckTray();
    });
  } else {
    FTrayWatch.setInterval(1000);
    connect(&FTrayWatch, &QTimer::timeout, this, &TASTrayIcon::CheckTray);
  }
}

TASTrayIcon::~TASTrayIcon() {
  if (FOwner) FOwner->removeEventFilter(this);
  if (FOwnerWindow) FOwnerWindow->removeEventFilter(this);
  hide();
}

void TASTrayIcon::Loaded() {
  FLoaded = true;
  UpdateVisibility();
  ApplyHideForm();
  FInTray = InTray();
  // Only the XEmbed check is polled: on that path Qt answers from the tray
  // window it follows. On D-Bus the same question would wait on the bus.
  if (FPath == TrayPath::XEmbed && !FOwnerPolls) FTrayWatch.start();
}

void TASTrayIcon::SetOwnerPolls(bool polls) {
  if (polls == FOwnerPolls) return;
  FOwnerPolls = polls;
  if (polls)
    FTrayWatch.stop();
  else if (FLoaded && FPath == TrayPath::XEmbed)
    FTrayWatch.start();
}

void TASTrayIcon::PollTray() {
  if (FOwnerPolls && FLoaded && FPath == TrayPath::XEmbed) CheckTray();
}

bool TASTrayIcon::InTray() const {
  if (!isVisible()) return false;
  if (FPath == TrayPath::DBus) return FHostWatch && FHostWatch->Present();
  return TrayHostProbe()();
}

void TASTrayIcon::SetTrayHostProbe(std::function<bool()> probe) {
  TrayHostProbe() =
      probe ? std::move(probe) : std::function<bool()>(&QSystemTrayIcon::isSystemTrayAvailable);
}

void TASTrayIcon::SetPathOverride(std::optional<TrayPath> path) {
  PathOverride() = path;
}

void TASTrayIcon::CheckTray() {
  const bool now = InTray();
  if (now == FInTray) return;
  FInTray = now;
  emit InTrayChanged(now);
}

QString TASTrayIcon::TooltipOf(const QString& hint) {
  QString tip = hint.section(QLatin1Char('|'), 0, 0);
  if (tip.size() > kTooltipLimit) {
    qsizetype cut = kTooltipLimit;
    // Never leave half of a surrogate pair at the end.
    if (tip.at(cut - 1).isHighSurrogate()) --cut;
    tip.truncate(cut);
  }
  return tip;
}

void TASTrayIcon::setHint(const QString& hint) {
  FHint = hint;
  setToolTip(TooltipOf(hint));
}

void TASTrayIcon::setPopupMenu(QMenu* menu) {
  FPopupMenu = menu;
  setContextMenu(menu);
}

void TASTrayIcon::setActive(bool active) {
  FActive = active;
  UpdateVisibility();
  if (FLoaded) CheckTray();
}

void TASTrayIcon::UpdateVisibility() {
  if (FLoaded) setVisible(FActive);
}

void TASTrayIcon::setHideForm(bool hide) {
  if (hide == FHideForm) return;
  FHideForm = hide;
  ApplyHideForm();
}

void TASTrayIcon::ApplyHideForm() {
  if (!FHideFormHook) return;
  // A minimized window keeps its taskbar entry: with nothing there, only
  // the tray could bring it back.
  const bool minimized = FOwner && FOwner->isMinimized();
  FHideFormHook(FHideForm && !minimized);
}

void TASTrayIcon::ShowOnTaskbarBeforeMinimize() {
  if (FHideFormHook) FHideFormHook(false);
}

void TASTrayIcon::HandleActivation(QSystemTrayIcon::ActivationReason reason) {
  const QSystemTrayIcon::ActivationReason wanted =
      FPath == TrayPath::DBus ? QSystemTrayIcon::Trigger : QSystemTrayIcon::DoubleClick;
  if (reason != wanted) return;
  if (FPopupMenu) {
    QAction* def = FPopupMenu->defaultAction();
    if (def && def->isEnabled()) {
      def->trigger();
      return;
    }
  }
  emit OnDblClick();
}

void TASTrayIcon::WatchOwnerWindow() {
  QWindow* window = FOwner ? FOwner->windowHandle() : nullptr;
  if (window == FOwnerWindow) return;
  if (FOwnerWindow) FOwnerWindow->removeEventFilter(this);
  FOwnerWindow = window;
  if (window) window->installEventFilter(this);
}

bool TASTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FOwner) {
    switch (event->type()) {
      // Show arrives before the window is mapped, so the taskbar state is
      // in place when the window manager first sees the window; it is told
      // again once the window is on screen.
      case QEvent::Show:
      // A native window made anew comes without the state.
      case QEvent::WinIdChange:
        if (event->type() == QEvent::Show || FOwner->isVisible()) {
          WatchOwnerWindow();
          ApplyHideForm();
          FApplyWhenExposed = true;
        }
        break;
      case QEvent::WindowStateChange:
        if (FOwner->isVisible()) ApplyHideForm();
        break;
      default:
        break;
    }
  } else if (watched == FOwnerWindow && event->type() == QEvent::Expose) {
    if (FApplyWhenExposed && FOwnerWindow->isExposed()) {
      FApplyWhenExposed = false;
      ApplyHideForm();
    }
  }
  return QSystemTrayIcon::eventFilter(watched, event);
}

}  // namespace vorn
