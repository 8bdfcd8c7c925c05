// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The recorder's watch over the allowances: after each write of the
// database, and whenever usage.ini changes, it sums each interface's billing
// month and shows a desktop notification (org.freedesktop.Notifications on
// the session bus) at 80 %, 90 % and 100 % of its allowance, once each a
// month, remembered across restarts.

#include <QDBusConnection>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

namespace vorn::usage {

struct QuotaMonitorOptions {
  std::string databasePath;
  std::string iniPath;           // usage.ini
  std::string noticePath;        // quota-notices.ini
  std::function<int64_t()> now;  // the system clock unless set
};

class QuotaMonitor : public QObject {
  Q_OBJECT

 public:
  QuotaMonitor(QuotaMonitorOptions options, QDBusConnection bus, QObject* parent = nullptr);

  // Sums the months and sends what is due. Returns the notices sent.
  int Check();

  // "<folder of the database>/quota-notices.ini".
  static std::string NoticePathFor(const std::string& databasePath);

 signals:
  void Notified(const QString& interfaceName, int level);

 private:
  bool Send(const QString& summary, const QString& body);
  void Watch();

  QuotaMonitorOptions options_;
  QDBusConnection bus_;
  QFileSystemWatcher watcher_;
};

}  // namespace vorn::usage
