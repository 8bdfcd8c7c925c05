// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

class QDBusMessage;

namespace vorn {

// Whether a StatusNotifier host (a D-Bus tray) is there: the watcher's bus
// name has an owner and that owner says a host is registered. Learnt from
// the bus's owner changes, the watcher's host signals and property reads
// that never wait: a watcher that stops answering delays the news but never
// the caller's thread.
class StatusNotifierHostWatch : public QObject {
  Q_OBJECT

 public:
  explicit StatusNotifierHostWatch(const QDBusConnection& bus, QObject* parent = nullptr);

  // False until the first answers are in.
  bool Present() const { return FPresent; }

 signals:
  void PresentChanged(bool present);

 private slots:
  void OwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
  void HostRegistered(const QDBusMessage& signal);
  void HostUnregistered(const QDBusMessage& signal);

 private:
  void AskOwner();
  void AskHostRegistered();
  void Set(bool present);

  QDBusConnection FBus;
  QDBusServiceWatcher FNames;
  QString FOwner;  // the watcher's unique name, empty while it has none
  bool FOwnerChangeSeen = false;
  bool FPresent = false;
};

}  // namespace vorn
