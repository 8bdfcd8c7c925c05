// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A desktop notification server for tests: records the application, icon
// and summary of every Notify it is sent.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>
#include <mutex>

#include "support/private_bus.h"

class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList Summaries() {
    std::lock_guard lock(mutex_);
    return summaries_;
  }

 public slots:
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString&,
              const QStringList&, const QVariantMap&, int) {
    std::lock_guard lock(mutex_);
    summaries_ << app + "|" + icon + "|" + summary;
    return static_cast<uint>(summaries_.size());
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }

 private:
  std::mutex mutex_;
  QStringList summaries_;
};

// A private session bus with the server on it, answering from a thread of
// its own so that a blocking call from the test's thread gets its reply.
class PrivateNotificationBus {
 public:
  ~PrivateNotificationBus() {
    if (server_) {
      QDBusConnection::disconnectFromBus(kName);
      QMetaObject::invokeMethod(server_, &QObject::deleteLater);
      thread_.quit();
      thread_.wait();
    }
    if (bus_.state() != QProcess::NotRunning) {
      bus_.terminate();
      if (!bus_.waitForFinished(5000)) bus_.kill();
      bus_.waitForFinished(5000);
    }
  }

  // Empty on success, else why not. At the given address when set (a
  // socket path reaches into other network namespaces; an abstract one,
  // as dbus-daemon may choose on its own, does not).
  QString Start(const QString& address = {}) {
    const QString config = dir_.path() + "/bus.conf";
    if (!vorn::test::WritePrivateBusConfig(config)) return "cannot write " + config;
    QStringList args = {"--config-file=" + config, "--print-address=1", "--nofork"};
    if (!address.isEmpty()) args << "--address=" + address;
    bus_.start(QStringLiteral("dbus-daemon"), args);
    if (!bus_.waitForStarted(10000)) return "dbus-daemon did not start";
    address_ = vorn::test::ReadBusAddress(bus_);
    if (address_.isEmpty()) return "dbus-daemon gave no address: " + bus_.readAllStandardError();
    server_ = new NotificationServer;
    server_->moveToThread(&thread_);
    thread_.start();
    auto conn = QDBusConnection::connectToBus(address_, kName);
    if (!conn.isConnected() ||
        !conn.registerObject("/org/freedesktop/Notifications", server_,
                             QDBusConnection::ExportAllSlots) ||
        !conn.registerService("org.freedesktop.Notifications"))
      return "cannot serve org.freedesktop.Notifications";
    return {};
  }

  QString Address() const { return address_; }
  NotificationServer& Server() { return *server_; }

 private:
  static inline const QString kName = QStringLiteral("notification-server");
  QTemporaryDir dir_;
  QProcess bus_;
  QThread thread_;
  NotificationServer* server_ = nullptr;
  QString address_;
};
