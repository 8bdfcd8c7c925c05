// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The allowance notices for a loop without a Qt event loop (the recorder):
// after each write of the database, and in the pass after usage.ini changed,
// it sends what is due. Qt and the session bus are started only once
// usage.ini exists, so a user without allowances costs nothing beyond a
// stat() every kPassesPerLook passes (and at each write).

#include <sys/types.h>

#include <memory>
#include <string>

namespace vorn::usage {

class QuotaMonitor;

class RecorderQuota {
 public:
  explicit RecorderQuota(std::string databasePath);
  ~RecorderQuota();

  void AfterPass(bool wrote);

 private:
  bool IniChanged();

  static constexpr int kPassesPerLook = 5;
  int passes_ = 0;
  std::string databasePath_;
  std::string iniPath_;
  struct {
    bool exists = false;
    ino_t ino = 0;
    long long mtimeNs = 0;
  } seen_;
  std::unique_ptr<QuotaMonitor> monitor_;
};

}  // namespace vorn::usage
