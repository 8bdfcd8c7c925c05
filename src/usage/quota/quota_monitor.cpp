// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/quota/quota_monitor.h"

#include <QDBusMessage>
#include <QDateTime>
#include <QFileInfo>
#include <QVariantMap>

#include "common/vorn_error.h"
#include "usage/quota/quota_config.h"
#include "usage/quota/quota_notices.h"
#include "usage/store/usage_store.h"

namespace vorn::usage {

namespace {

// "12.3 GB": the notice needs no more than that.
QString Gigabytes(uint64_t bytes) {
  return QStringLiteral("%1 GB").arg(static_cast<double>(bytes) / 1e9, 0, 'f',
                                     bytes < 10'000'000'000ULL ? 2 : 1);
}

}  // namespace

QuotaMonitor::QuotaMonitor(QuotaMonitorOptions options, QDBusConnection bus, QObject* parent)
    : QObject(parent), options_(std::move(options)), bus_(std::move(bus)) {
  // The folder, not the file: the safe writer replaces the file by a rename,
  // which ends a watch on the file itself.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    Watch();
    Check();
  });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
    Watch();
    Check();
  });
  Watch();
}

std::string QuotaMonitor::NoticePathFor(const std::string& databasePath) {
  const auto slash = databasePath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : databasePath.substr(0, slash);
  return folder + "/quota-notices.ini";
}

void QuotaMonitor::Watch() {
  const QFileInfo ini(QString::fromStdString(options_.iniPath));
  // The folder may come later (the window makes it): watch the nearest that is there.
  QString folder = ini.absolutePath();
  while (!QFileInfo(folder).isDir() && folder.size() > 1) folder = QFileInfo(folder).absolutePath();
  if (!watcher_.directories().contains(folder)) {
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    watcher_.addPath(folder);
  }
  if (ini.exists() && !watcher_.files().contains(ini.absoluteFilePath()))
    watcher_.addPath(ini.absoluteFilePath());
}

bool QuotaMonitor::Send(const QString& summary, const QString& body) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QStringLiteral("VORN Usage") << 0u << QStringLiteral("vorn") << summary << body
       << QStringList() << QVariantMap() << -1;
  const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

int QuotaMonitor::Check() {
  const int64_t now = options_.now ? options_.now() : QDateTime::currentSecsSinceEpoch();
  std::unique_ptr<UsageStore> store;
  std::vector<InterfaceInfo> interfaces;
  try {
    store = UsageStore::Open(options_.databasePath, UsageStore::Mode::Read);
    interfaces = store->Interfaces();
  } catch (const UsageStoreError&) {
    return 0;  // nothing stored yet
  }
  int sent = 0;
  for (const InterfaceInfo& i : interfaces) {
    const QuotaChoice choice = ReadQuota(options_.iniPath, i.name, i.mac);
    if (choice.allowanceBytes == 0) continue;
    const Period month = BillingMonth(now, choice.monthStartDay);
    uint64_t used = 0;
    try {
      const Totals t = store->TotalsFor(i.id, month.fromUtc, month.toUtc);
      used = t.rxBytes + t.txBytes;
    } catch (const UsageStoreError&) {
      continue;
    }
    const int level = QuotaLevel(used, choice.allowanceBytes);
    const NoticeState shown = ReadNotice(options_.noticePath, i.name, i.mac);
    const int due = DueLevel(shown, month.fromUtc, level);
    if (due == 0) continue;
    const QString name = QString::fromStdString(i.name);
    const QString summary =
        due >= 100 ? QStringLiteral("%1 has used its monthly allowance").arg(name)
                   : QStringLiteral("%1 has used %2 % of its monthly allowance").arg(name).arg(due);
    const QString body =
        QStringLiteral("%1 of %2 since %3")
            .arg(Gigabytes(used), Gigabytes(choice.allowanceBytes),
                 QDateTime::fromSecsSinceEpoch(month.fromUtc).toString(QStringLiteral("d MMM")));
    // Remembered only once shown, so a notification server that was not
    // there yet gets it at the next check.
    if (!Send(summary, body)) continue;
    try {
      WriteNotice(options_.noticePath, i.name, i.mac, {month.fromUtc, due});
    } catch (const EVornError&) {
      // Shown, but not remembered: a restart may show it once more.
    }
    ++sent;
    emit Notified(name, due);
  }
  return sent;
}

}  // namespace vorn::usage
