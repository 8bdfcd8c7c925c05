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

TASTrayIcon::TASTrayIcon(QWidget* owner) : QSystemTrayIcon(owner), owner_(owner) {
  connect(this, &QSystemTrayIcon::activated, this, &TASTrayIcon::HandleActivation);
  if (owner) owner->installEventFilter(this);
  path_ = PathOverride() ? *PathOverride() : AskQtForPath(this);
  if (path_ == TrayPath::DBus) {
    hostWatch_ = new StatusNotifierHostWatch(QDBusConnection::sessionBus(), this);
    connect(hostWatch_, &StatusNotifierHostWatch::PresentChanged, this, [this] {
      if (loaded_) CheckTray();
    });
  } else {
    trayWatch_.setInterval(1000);
    connect(&trayWatch_, &QTimer::timeout, this, &TASTrayIcon::CheckTray);
  }
}

TASTrayIcon::~TASTrayIcon() {
  if (owner_) owner_->removeEventFilter(this);
  if (ownerWindow_) ownerWindow_->removeEventFilter(this);
  hide();
}

void TASTrayIcon::Loaded() {
  loaded_ = true;
  UpdateVisibility();
  ApplyHideForm();
  inTray_ = InTray();
  // Only the XEmbed check is polled: on that path Qt answers from the tray
  // window it follows. On D-Bus the same question would wait on the bus.
  if (path_ == TrayPath::XEmbed && !ownerPolls_) trayWatch_.start();
}

void TASTrayIcon::SetOwnerPolls(bool polls) {
  if (polls == ownerPolls_) return;
  ownerPolls_ = polls;
  if (polls)
    trayWatch_.stop();
  else if (loaded_ && path_ == TrayPath::XEmbed)
    trayWatch_.start();
}

void TASTrayIcon::PollTray() {
  if (ownerPolls_ && loaded_ && path_ == TrayPath::XEmbed) CheckTray();
}

bool TASTrayIcon::InTray() const {
  if (!isVisible()) return false;
  if (path_ == TrayPath::DBus) return hostWatch_ && hostWatch_->Present();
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
  if (now == inTray_) return;
  inTray_ = now;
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

void TASTrayIcon::SetHint(const QString& hint) {
  hint_ = hint;
  setToolTip(TooltipOf(hint));
}

void TASTrayIcon::SetPopupMenu(QMenu* menu) {
  popupMenu_ = menu;
  setContextMenu(menu);
}

void TASTrayIcon::SetActive(bool active) {
  active_ = active;
  UpdateVisibility();
  if (loaded_) CheckTray();
}

void TASTrayIcon::UpdateVisibility() {
  if (loaded_) setVisible(active_);
}

void TASTrayIcon::SetHideForm(bool hide) {
  if (hide == FHideAppWindow) return;
  FHideAppWindow = hide;
  ApplyHideForm();
}

void TASTrayIcon::ApplyHideForm() {
  if (!hideFormHook_) return;
  // A minimized window keeps its taskbar entry: with nothing there, only
  // the tray could bring it back.
  const bool minimized = owner_ && owner_->isMinimized();
  hideFormHook_(FHideAppWindow && !minimized);
}

void TASTrayIcon::ShowOnTaskbarBeforeMinimize() {
  if (hideFormHook_) hideFormHook_(false);
}

void TASTrayIcon::HandleActivation(QSystemTrayIcon::ActivationReason reason) {
  const QSystemTrayIcon::ActivationReason wanted =
      path_ == TrayPath::DBus ? QSystemTrayIcon::Trigger : QSystemTrayIcon::DoubleClick;
  if (reason != wanted) return;
  if (popupMenu_) {
    QAction* def = popupMenu_->defaultAction();
    if (def && def->isEnabled()) {
      def->trigger();
      return;
    }
  }
  emit OnDblClick();
}

void TASTrayIcon::WatchOwnerWindow() {
  QWindow* window = owner_ ? owner_->windowHandle() : nullptr;
  if (window == ownerWindow_) return;
  if (ownerWindow_) ownerWindow_->removeEventFilter(this);
  ownerWindow_ = window;
  if (window) window->installEventFilter(this);
}

bool TASTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner_) {
    switch (event->type()) {
      // Show arrives before the window is mapped, so the taskbar state is
      // in place when the window manager first sees the window; it is told
      // again once the window is on screen.
      case QEvent::Show:
      // A native window made anew comes without the state.
      case QEvent::WinIdChange:
        if (event->type() == QEvent::Show || owner_->isVisible()) {
          WatchOwnerWindow();
          ApplyHideForm();
          applyWhenExposed_ = true;
        }
        break;
      case QEvent::WindowStateChange:
        if (owner_->isVisible()) ApplyHideForm();
        break;
      default:
        break;
    }
  } else if (watched == ownerWindow_ && event->type() == QEvent::Expose) {
    if (applyWhenExposed_ && ownerWindow_->isExposed()) {
      applyWhenExposed_ = false;
      ApplyHideForm();
    }
  }
  return QSystemTrayIcon::eventFilter(watched, event);
}

}  // namespace vorn
