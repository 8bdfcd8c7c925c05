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
      bus_(bus),
      names_(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange),
      // A host name is no bus namespace of its own ("-<pid>" is no "."
      // part), so the two namespaces around them are watched and sorted here.
      hostNames_(QStringLiteral("org.kde*"), bus, QDBusServiceWatcher::WatchForOwnerChange) {
  hostNames_.addWatchedService(QStringLiteral("org.freedesktop*"));
  connect(&names_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          &StatusNotifierHostWatch::OwnerChanged);
  connect(&hostNames_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          &StatusNotifierHostWatch::HostNameChanged);
  // From any sender: naming the watcher's service here would make Qt look
  // up its owner with a call that waits. The owner is checked on arrival.
  bus_.connect(QString(), kWatcherPath, kWatcherInterface,
               QStringLiteral("StatusNotifierHostRegistered"), this,
               SLOT(HostRegistered(QDBusMessage)));
  bus_.connect(QString(), kWatcherPath, kWatcherInterface,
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
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QStringList> reply = *w;
    if (reply.isError()) return;
    // Newer than every notice before it, older than every one after.
    hosts_.clear();
    for (const QString& name : reply.value())
      if (IsHostName(name)) hosts_.insert(name);
    hostSeen_ = hostSeen_ || !hosts_.isEmpty();
    Update();
  });
}

void StatusNotifierHostWatch::HostNameChanged(const QString& service, const QString&,
                                              const QString& newOwner) {
  if (!IsHostName(service)) return;
  if (newOwner.isEmpty()) {
    hosts_.remove(service);
  } else {
    hosts_.insert(service);
    hostSeen_ = true;
  }
  Update();
}

void StatusNotifierHostWatch::AskOwner() {
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
  ask << kWatcherService;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QString> reply = *w;
    // A change of owner seen meanwhile is newer than this answer.
    if (ownerChangeSeen_) return;
    if (reply.isError()) {
      SetRegistered(false);
      return;
    }
    owner_ = reply.value();
    AskHostRegistered();
  });
}

void StatusNotifierHostWatch::AskHostRegistered() {
  // Sent to the owner's unique name, so that the answer is known to be
  // from the watcher of now.
  const QString owner = owner_;
  QDBusMessage ask = QDBusMessage::createMethodCall(
      owner, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  ask << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, owner](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (owner != owner_) return;
            const QDBusPendingReply<QDBusVariant> reply = *w;
            SetRegistered(!reply.isError() && reply.value().variant().toBool());
          });
}

void StatusNotifierHostWatch::OwnerChanged(const QString&, const QString&,
                                           const QString& newOwner) {
  ownerChangeSeen_ = true;
  owner_ = newOwner;
  if (newOwner.isEmpty())
    SetRegistered(false);
  else
    AskHostRegistered();
}

void StatusNotifierHostWatch::HostRegistered(const QDBusMessage& signal) {
  if (!owner_.isEmpty() && signal.service() == owner_) SetRegistered(true);
}

void StatusNotifierHostWatch::HostUnregistered(const QDBusMessage& signal) {
  // Other hosts may still be registered: the watcher knows.
  if (!owner_.isEmpty() && signal.service() == owner_) AskHostRegistered();
}

void StatusNotifierHostWatch::SetRegistered(bool registered) {
  registered_ = registered;
  Update();
}

void StatusNotifierHostWatch::Update() {
  const bool present = registered_ && (!hostSeen_ || !hosts_.isEmpty());
  if (present == present_) return;
  present_ = present;
  emit PresentChanged(present);
}

}  // namespace vorn
