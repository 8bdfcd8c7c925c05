// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/sni_host_watch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace vorn {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

bool IsHostName(const QString& name) {
  return name.startsWith(QLatin1String("org.kde.StatusNotifierHost-")) ||
         name.startsWith(QLatin1String("org.freedesktop.StatusNotifierHost-"));
}

}  // namespace

StatusNotifierHostWatch::StatusNotifierHostWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      FBus(bus),
      FNames(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange),
      // A host name is no bus namespace of its own ("-<pid>" is no "."
      // part), so the two namespaces around them are watched and sorted here.
      FHostNames(QStringLiteral("org.kde*"), bus, QDBusServiceWatcher::WatchForOwnerChange) {
  FHostNames.addWatchedService(QStringLiteral("org.freedesktop*"));
  connect(&FNames, &QDBusServiceWatcher::serviceOwnerChanged, this,
          &StatusNotifierHostWatch::OwnerChanged);
  connect(&FHostNames, &QDBusServiceWatcher::serviceOwnerChanged, this,
          &StatusNotifierHostWatch::HostNameChanged);
  // From any sender: naming the watcher's service here would make Qt look
  // up its owner with a call that waits. The owner is checked on arrival.
  FBus.connect(QString(), kWatcherPath, kWatcherInterface,
               QStringLiteral("StatusNotifierHostRegistered"), this,
               SLOT(HostRegistered(QDBusMessage)));
  FBus.connect(QString(), kWatcherPath, kWatcherInterface,
               QStringLiteral("StatusNotifierHostUnregistered"), this,
               SLOT(HostUnregistered(QDBusMessage)));
  // Asked after the watches are in place: the bus answers in order, so no
  // change falls between the answer and the first notice.
  AskOwner();
  AskHostNames();
}

void StatusNotifierHostWatch::AskHostNames() {
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
  auto* pending = new QDBusPendingCallWatcher(FBus.asyncCall(ask), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QStringList> reply = *w;
    if (reply.isError()) return;
    // Newer than every notice before it, older than every one after.
    FHosts.clear();
    for (const QString& name : reply.value())
      if (IsHostName(name)) FHosts.insert(name);
    FHostSeen = FHostSeen || !FHosts.isEmpty();
    Update();
  });
}

void StatusNotifierHostWatch::HostNameChanged(const QString& service, const QString&,
                                              const QString& newOwner) {
  if (!IsHostName(service)) return;
  if (newOwner.isEmpty()) {
    FHosts.remove(service);
  } else {
    FHosts.insert(service);
    FHostSeen = true;
  }
  Update();
}

void StatusNotifierHostWatch::AskOwner() {
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
  ask << kWatcherService;
  auto* pending = new QDBusPendingCallWatcher(FBus.asyncCall(ask), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QString> reply = *w;
    // A change of owner seen meanwhile is newer than this answer.
    if (FOwnerChangeSeen) return;
    if (reply.isError()) {
      SetRegistered(false);
      return;
    }
    FOwner = reply.value();
    AskHostRegistered();
  });
}

void StatusNotifierHostWatch::AskHostRegistered() {
  // Sent to the owner's unique name, so that the answer is known to be
  // from the watcher of now.
  const QString owner = FOwner;
  QDBusMessage ask = QDBusMessage::createMethodCall(
      owner, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  ask << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* pending = new QDBusPendingCallWatcher(FBus.asyncCall(ask), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, owner](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (owner != FOwner) return;
            const QDBusPendingReply<QDBusVariant> reply = *w;
            SetRegistered(!reply.isError() && reply.value().variant().toBool());
          });
}

void StatusNotifierHostWatch::OwnerChanged(const QString&, const QString&,
                                           const QString& newOwner) {
  FOwnerChangeSeen = true;
  FOwner = newOwner;
  if (newOwner.isEmpty())
    SetRegistered(false);
  else
    AskHostRegistered();
}

void StatusNotifierHostWatch::HostRegistered(const QDBusMessage& signal) {
  if (!FOwner.isEmpty() && signal.service() == FOwner) SetRegistered(true);
}

void StatusNotifierHostWatch::HostUnregistered(const QDBusMessage& signal) {
  // Other hosts may still be registered: the watcher knows.
  if (!FOwner.isEmpty() && signal.service() == FOwner) AskHostRegistered();
}

void StatusNotifierHostWatch::SetRegistered(bool registered) {
  FRegistered = registered;
  Update();
}

void StatusNotifierHostWatch::Update() {
  const bool present = FRegistered && (!FHostSeen || !FHosts.isEmpty());
  if (present == FPresent) return;
  FPresent = present;
  emit PresentChanged(present);
}

}  // namespace vorn
