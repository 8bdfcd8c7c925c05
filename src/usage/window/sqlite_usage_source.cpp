// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/sqlite_usage_source.h"

#include <sys/stat.h>

#include "usage/store/usage_store.h"

namespace vorn::usage {

namespace {

// Answers the window's queries over one connection that the first read opens and later reads share
// until one throws. Each query calls Open first, and a store error ends in Failed, which keeps the
// message for Readable and drops the connection, so callers get an empty or zero result instead of
// an exception.
bool FileAt(const std::string& path, ino_t* ino, int64_t* ctimeNs) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  *ino = st.st_ino;
  *ctimeNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

}  // namespace

SqliteUsageSource::SqliteUsageSource(std::string path) : path_(std::move(path)) {}

// Defined here because the header only forward-declares UsageStore, and unique_ptr needs the whole
// type to delete it.
SqliteUsageSource::~SqliteUsageSource() = default;

bool SqliteUsageSource::Open() const {
  if (store_) return true;
  // The same inode and change time mean the same damaged file: it is refused unopened and error_
  // keeps its reason. A missing or changed file lifts the refusal.
  if (damaged_) {
    ino_t ino = 0;
    int64_t ctime = 0;
    if (FileAt(path_, &ino, &ctime) && ino == damagedIno_ && ctime == damagedCtimeNs_)
      return false;
    damaged_ = false;
  }
  try {
    store_ = UsageStore::Open(path_, UsageStore::Mode::Read);
    error_.clear();
    return true;
  } catch (const UsageStoreError& e) {
    Failed(e);
    return false;
  }
}

// A read that failed (busy past the timeout, the file replaced) drops the
// connection; the next read opens it again.
void SqliteUsageSource::Failed(const std::exception& e) const {
  error_ = e.what();
  store_.reset();
  // If the file can't be examined, damaged_ stays false and the next read tries to open it again.
  if (dynamic_cast<const UsageStoreDamaged*>(&e))
    damaged_ = FileAt(path_, &damagedIno_, &damagedCtimeNs_);
}

bool SqliteUsageSource::Readable(std::string* why) const {
  const bool ok = Open();
  if (!ok && why) *why = error_;
  return ok;
}

std::vector<StoredInterface> SqliteUsageSource::Interfaces() const {
  std::vector<StoredInterface> out;
  if (!Open()) return out;
  try {
    for (const InterfaceInfo& i : store_->Interfaces())
      out.push_back({i.id, i.name, i.mac, KindFromText(i.kind), i.firstUtc});
  } catch (const UsageStoreError& e) {
    Failed(e);
  }
  return out;
}

// Zero sums can also mean a failed read; Readable tells whether the store opens.
ByteSums SqliteUsageSource::Sum(int64_t interfaceId, int64_t fromUtc, int64_t toUtc) const {
  if (!Open()) return {};
  try {
    const Totals t = store_->TotalsFor(interfaceId, fromUtc, toUtc);
    return {t.rxBytes, t.txBytes};
  } catch (const UsageStoreError& e) {
    Failed(e);
    return {};
  }
}

std::vector<StoredRow> SqliteUsageSource::Rows(int64_t interfaceId, Tier tier, int64_t fromUtc,
                                               int64_t toUtc) const {
  std::vector<StoredRow> out;
  // Open runs first, so even id 0, which has no rows here, opens the connection.
  if (!Open() || interfaceId == 0) return out;
  try {
    for (const UsageRow& r : store_->Rows(tier, fromUtc, toUtc, interfaceId))
      out.push_back({r.startUtc, r.seconds, r.rxBytes, r.txBytes, r.rxPeakKbps, r.txPeakKbps,
                     r.gapRxBytes, r.gapTxBytes});
  } catch (const UsageStoreError& e) {
    Failed(e);
  }
  return out;
}

}  // namespace vorn::usage
