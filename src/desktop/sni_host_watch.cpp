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

}  // namespace

StatusNotifierHostWatch::StatusNotifierHostWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      FBus(bus),
      FNames(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange) {
  connect(&FNames, &QDBusServiceWatcher::serviceOwnerChanged, this,
          &StatusNotifierHostWatch::OwnerChanged);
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
      Set(false);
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
            Set(!reply.isError() && reply.value().variant().toBool());
          });
}

void StatusNotifierHostWatch::OwnerChanged(const QString&, const QString&,
                                           const QString& newOwner) {
  FOwnerChangeSeen = true;
  FOwner = newOwner;
  if (newOwner.isEmpty())
    Set(false);
  else
    AskHostRegistered();
}

void StatusNotifierHostWatch::HostRegistered(const QDBusMessage& signal) {
  if (!FOwner.isEmpty() && signal.service() == FOwner) Set(true);
}

void StatusNotifierHostWatch::HostUnregistered(const QDBusMessage& signal) {
  // Other hosts may still be registered: the watcher knows.
  if (!FOwner.isEmpty() && signal.service() == FOwner) AskHostRegistered();
}

void StatusNotifierHostWatch::Set(bool present) {
  if (present == FPresent) return;
  FPresent = present;
  emit PresentChanged(present);
}

}  // namespace vorn
