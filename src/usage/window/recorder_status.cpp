// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/recorder_status.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "usage/store/usage_store.h"

namespace vorn::usage {

namespace {

constexpr const char* kUnit = "vorn-recorder.service";
const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");

QVariant Get(QDBusConnection& bus, const QString& path, const QString& iface, const QString& name) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      kSystemd, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << iface << name;
  const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 5000);
  return reply.isValid() ? reply.value().variant() : QVariant();
}

// Empty once the start job has ended and the unit runs; otherwise what
// systemd says of it ("auto-restart, exit-code"). The job ends once the
// program is executed (Type=exec) or has failed to be.
QString AfterStartJob(QDBusConnection& bus, const QString& job) {
  const QString jobIface = QStringLiteral("org.freedesktop.systemd1.Job");
  QDeadlineTimer deadline(10000);
  while (Get(bus, job, jobIface, QStringLiteral("State")).isValid()) {
    if (deadline.hasExpired()) return QStringLiteral("still starting");
    QThread::msleep(20);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      kSystemd, QStringLiteral("/org/freedesktop/systemd1"),
      QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("GetUnit"));
  call << QString::fromLatin1(kUnit);
  const QDBusReply<QDBusObjectPath> unit = bus.call(call, QDBus::Block, 5000);
  if (!unit.isValid()) return unit.error().message();
  const QString path = unit.value().path();
  const QString unitIface = QStringLiteral("org.freedesktop.systemd1.Unit");
  const QString active = Get(bus, path, unitIface, QStringLiteral("ActiveState")).toString();
  if (active == QLatin1String("active")) return {};
  QStringList why{
      Get(bus, path, unitIface, QStringLiteral("SubState")).toString(),
      Get(bus, path, QStringLiteral("org.freedesktop.systemd1.Service"), QStringLiteral("Result"))
          .toString()};
  why.removeAll(QString());
  return why.isEmpty() ? active : why.join(QStringLiteral(", "));
}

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
      // A queued job is no start yet: the unit may fail to run its program.
      const QString failed = AfterStartJob(bus, reply.value().path());
      if (failed.isEmpty()) {
        r.started = true;
        r.how = QStringLiteral("systemd user unit ") + QLatin1String(kUnit);
      } else {
        r.error = QStringLiteral("systemd could not start %1 (%2): see systemctl --user status %3")
                      .arg(QLatin1String(kUnit), failed, QStringLiteral("vorn-recorder"));
      }
      return r;
    }
    // Not installed for this user: the program itself. A unit that is
    // there but masked or broken is the user's to mend, not to go around.
    if (reply.error().name() != QLatin1String("org.freedesktop.systemd1.NoSuchUnit") &&
        reply.error().name().startsWith(QLatin1String("org.freedesktop.systemd1."))) {
      r.error = QStringLiteral("systemd could not start %1: %2")
                    .arg(QLatin1String(kUnit), reply.error().message());
      return r;
    }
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
