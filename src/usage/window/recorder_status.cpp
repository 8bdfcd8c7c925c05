// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/recorder_status.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFileInfo>
#include <QProcess>

#include "usage/store/usage_store.h"

namespace vorn::usage {

namespace {

constexpr const char* kUnit = "vorn-recorder.service";

}  // namespace

bool RecorderRunning(const std::string& stateFolder) {
  // The store's test, the one vorn-usage's command line and the recorder use.
  return RunningRecorder(stateFolder + "/usage.sqlite3").has_value();
}

QString RecorderProgram() {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vorn-recorder");
  if (QFileInfo(beside).isExecutable()) return beside;
  return QStringLiteral("vorn-recorder");
}

StartResult StartRecorder() {
  StartResult r;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface() &&
      bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.systemd1"))) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/org/freedesktop/systemd1"),
        QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("StartUnit"));
    call << QString::fromLatin1(kUnit) << QStringLiteral("replace");
    const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, 10000);
    if (reply.isValid()) {
      r.started = true;
      r.how = QStringLiteral("systemd user unit ") + QLatin1String(kUnit);
      return r;
    }
    // No such unit (not installed for this user): the program itself.
    r.error = reply.error().message();
  }
  const QString program = RecorderProgram();
  qint64 pid = 0;
  if (QProcess::startDetached(program, {}, QString(), &pid)) {
    r.started = true;
    r.how = program;
    r.error.clear();
    return r;
  }
  r.error = QStringLiteral("Unable to start %1").arg(program);
  return r;
}

}  // namespace vorn::usage
