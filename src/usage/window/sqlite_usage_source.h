// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The stored history read straight from the recorder's database, read-only:
// the window never writes it. A database that is not there yet is looked
// for again at the next read, so a recorder started later is seen.

#include <string>

#include "usage/window/usage_source.h"

struct sqlite3;

namespace vorn::usage {

// $XDG_STATE_HOME/vorn (absolute, else ~/.local/state/vorn).
std::string UsageStateFolder();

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
  void Close() const;

  std::string path_;
  mutable sqlite3* db_ = nullptr;
  mutable std::string error_;
};

}  // namespace vorn::usage
