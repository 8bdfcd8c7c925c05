// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

namespace vorn {

class StatusNotifierHostWatch;

// The program's icon in the notification area, with its menu and double
// click, and the rule that keeps the owner window off the taskbar while it
// is shown (HideForm).
//
// The icon is shown from Loaded() until the component is destroyed. Qt puts
// it on one of two paths, once, when the icon is made: a StatusNotifier item
// on D-Bus when a D-Bus tray host is registered then, else an XEmbed icon,
// which enters any XEmbed tray that runs or appears later.
class TASTrayIcon : public QSystemTrayIcon {
  Q_OBJECT

 public:
  enum class TrayPath { XEmbed, DBus };

  // Called with true when the owner window is to be kept off the taskbar,
  // with false when it is to show there (HideForm off, or minimized).
  using HideFormHook = std::function<void(bool skipTaskbar)>;

  // The owner is the window whose showing is watched; the component is its
  // child and goes with it.
  explicit TASTrayIcon(QWidget* owner = nullptr);
  ~TASTrayIcon() override;

  // End of loading: puts the icon into the tray if Active, then applies
  // HideForm.
  void Loaded();
  bool IsLoaded() const { return loaded_; }

  QIcon Icon() const { return icon(); }

  // The tooltip is the hint up to its first "|", at most 63 characters.
  QString Hint() const { return hint_; }
  void SetHint(const QString& hint);
  static QString TooltipOf(const QString& hint);

  // Opens on a right click. Its enabled default action, if it has one,
  // takes a double click instead of OnDblClick.
  QMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(QMenu* menu);

  bool Active() const { return active_; }
  void SetActive(bool active);

  bool HideForm() const { return FHideAppWindow; }
  void SetHideForm(bool hide);
  void SetHideFormHook(HideFormHook hook) { hideFormHook_ = std::move(hook); }

  // Tells the hook what the owner's taskbar entry should be now. Runs by
  // itself when the owner is shown (before and again once it is on screen),
  // when its minimized state changes and when its native window is made
  // anew.
  void ApplyHideForm();

  // Puts the owner's taskbar entry back before it is minimized onto the
  // taskbar: a window manager may refuse to minimize a window kept off the
  // taskbar (mutter ignores the request), and told only afterwards, by the
  // state change, it has already refused.
  void ShowOnTaskbarBeforeMinimize();

  // The path Qt chose for this icon.
  TrayPath Path() const { return path_; }

  // What a double click does; public so that it can be driven without a
  // tray host. An XEmbed tray reports a double click as a click followed
  // by DoubleClick, and the click alone does nothing. D-Bus hosts call
  // Activate for a left click (a double click is two of them) and Qt
  // reports each as Trigger: there a click is the double click.
  void HandleActivation(QSystemTrayIcon::ActivationReason reason);

  // Whether the icon is in a tray now, so that the owner may hide itself
  // there: shown, and a tray host of its own path running. Without one,
  // nothing could bring a hidden owner back. On D-Bus an XEmbed tray does
  // not count: the icon never moves there.
  bool InTray() const;

  // While the owner has a timer of its own running about once a second, it
  // may take over the XEmbed check: with true the icon's own check timer
  // stops and the owner calls PollTray() on each of its ticks instead, so
  // the process wakes once a second rather than twice; with false the
  // icon's timer runs again. The D-Bus path is not polled either way.
  void SetOwnerPolls(bool polls);
  void PollTray();

  // Replaces the check for a running XEmbed tray (for tests); an empty one
  // restores QSystemTrayIcon::isSystemTrayAvailable.
  static void SetTrayHostProbe(std::function<bool()> probe);
  // Makes icons made from now on take this path instead of asking Qt (for
  // tests); nullopt asks Qt again. A D-Bus icon watches the session bus.
  static void SetPathOverride(std::optional<TrayPath> path);

 signals:
  void OnDblClick();
  // InTray() changed: a tray host came or went, or the icon was shown or
  // hidden. From the end of loading an XEmbed tray is checked once a
  // second (by the icon's timer or the owner's ticks); a D-Bus host is
  // followed by the bus's notices.
  void InTrayChanged(bool inTray);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateVisibility();
  void CheckTray();

  void WatchOwnerWindow();
  static TrayPath AskQtForPath(TASTrayIcon* icon);

  QPointer<QWidget> owner_;
  QPointer<QWindow> ownerWindow_;
  bool applyWhenExposed_ = false;
  QPointer<QMenu> popupMenu_;
  QString hint_;
  HideFormHook hideFormHook_;
  bool FHideAppWindow = true;
  bool active_ = true;
  bool loaded_ = false;
  bool inTray_ = false;
  bool ownerPolls_ = false;
  QTimer trayWatch_;
  TrayPath path_ = TrayPath::XEmbed;
  StatusNotifierHostWatch* hostWatch_ = nullptr;
};

}  // namespace vorn
