// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/quota/recorder_quota.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusConnection>

#include "usage/quota/quota_config.h"
#include "usage/quota/quota_monitor.h"

namespace vorn::usage {

RecorderQuota::RecorderQuota(std::string databasePath)
    : databasePath_(std::move(databasePath)), iniPath_(DefaultQuotaIniPath()) {
  IniChanged();
}

RecorderQuota::~RecorderQuota() = default;

bool RecorderQuota::IniChanged() {
  struct stat st;
  const bool exists = stat(iniPath_.c_str(), &st) == 0;
  const long long mtime = exists ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : 0;
  const ino_t ino = exists ? st.st_ino : 0;
  // The safe writer replaces the file: a new inode even within one tick of the clock.
  const bool changed = exists != seen_.exists || ino != seen_.ino || mtime != seen_.mtimeNs;
  seen_ = {exists, ino, mtime};
  return changed;
}

void RecorderQuota::AfterPass(bool wrote) {
  // A changed usage.ini is looked for every few passes, not at each: its
  // stat() was one of the few system calls a pass made beyond the counters'.
  if (++passes_ < kPassesPerLook && !wrote) return;
  passes_ = 0;
  if (!IniChanged() && !wrote) return;
  if (!seen_.exists) return;
  if (!monitor_) {
    // QtDBus needs an application object; the recorder has none of its own.
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "vorn-recorder";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
    QuotaMonitorOptions o;
    o.databasePath = databasePath_;
    o.iniPath = iniPath_;
    o.noticePath = QuotaMonitor::NoticePathFor(databasePath_);
    monitor_ = std::make_unique<QuotaMonitor>(o, QDBusConnection::sessionBus());
  }
  monitor_->Check();
}

}  // namespace vorn::usage
