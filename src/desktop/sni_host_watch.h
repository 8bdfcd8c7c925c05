// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QSet>
#include <QString>

class QDBusMessage;

namespace vorn {

// Whether a StatusNotifier host (a D-Bus tray) is there: the watcher's bus
// name has an owner and that owner says a host is registered. Learnt from
// the bus's owner changes, the watcher's host signals and property reads
// that never wait: a watcher that stops answering delays the news but never
// the caller's thread. The hosts are followed too, by the names they own
// (org.kde.StatusNotifierHost-<pid>, org.freedesktop.StatusNotifierHost-<pid>):
// a watcher may outlive its host without a word (kded5's while plasmashell
// is gone), so once such a name has been seen, no host is there while none
// is owned. Where no host ever owned one, the watcher's word stands alone.
class StatusNotifierHostWatch : public QObject {
  Q_OBJECT

 public:
  explicit StatusNotifierHostWatch(const QDBusConnection& bus, QObject* parent = nullptr);

  // False until the first answers are in.
  bool Present() const { return present_; }

 signals:
  void PresentChanged(bool present);

 private slots:
  void OwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
  void HostRegistered(const QDBusMessage& signal);
  void HostUnregistered(const QDBusMessage& signal);
  void HostNameChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

 private:
  void AskOwner();
  void AskHostRegistered();
  void AskHostNames();
  void SetRegistered(bool registered);
  void Update();

  QDBusConnection bus_;
  QDBusServiceWatcher names_;
  QDBusServiceWatcher hostNames_;  // the namespaces the hosts' names are in
  QString owner_;                  // the watcher's unique name, empty while it has none
  bool ownerChangeSeen_ = false;
  bool registered_ = false;  // what the watcher of now says
  QSet<QString> hosts_;      // host names owned now
  bool hostSeen_ = false;    // whether any host has owned one
  bool present_ = false;
};

}  // namespace vorn
