// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The stored history read through the store, read-only: the window never
// writes the database. One that is not there yet (or could not be read) is
// opened again at the next read, so a recorder started later is seen; one
// found damaged stays refused, with its reason, until another file takes
// its place (the recorder moves a damaged file aside and starts anew).

#include <sys/types.h>

#include <memory>
#include <string>

#include "usage/window/usage_source.h"

namespace vorn::usage {

class UsageStore;

class SqliteUsageSource : public IUsageSource {
 public:
  explicit SqliteUsageSource(std::string path);
  ~SqliteUsageSource() override;
  SqliteUsageSource(const SqliteUsageSource&) = delete;
  SqliteUsageSource& operator=(const SqliteUsageSource&) = delete;

  const std::string& Path() const { return path_; }

  bool Readable(std::string* why) const override;
  std::vector<StoredInterface> Interfaces() const override;
  ByteSums Sum(int64_t interfaceId, int64_t fromUtc, int64_t toUtc) const override;
  std::vector<StoredRow> Rows(int64_t interfaceId, Tier tier, int64_t fromUtc,
                              int64_t toUtc) const override;

 private:
  bool Open() const;
  void Failed(const std::exception& e) const;

  std::string path_;
  mutable std::unique_ptr<UsageStore> store_;
  mutable std::string error_;
  // The file found damaged: its inode and change time.
  mutable bool damaged_ = false;
  mutable ino_t damagedIno_ = 0;
  mutable int64_t damagedCtimeNs_ = 0;
};

}  // namespace vorn::usage
