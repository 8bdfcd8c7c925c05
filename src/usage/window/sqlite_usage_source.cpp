// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/sqlite_usage_source.h"

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "usage/window/usage_periods.h"

namespace vorn::usage {

namespace {

const char* TierTable(Tier tier) {
  switch (tier) {
    case Tier::Minute: return "minute";
    case Tier::Hour: return "hour";
    case Tier::Day: return "day";
  }
  return "minute";
}

// A statement that finalizes itself.
struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) s = nullptr;
  }
  ~Statement() { sqlite3_finalize(s); }
  explicit operator bool() const { return s != nullptr; }
};

uint64_t Column64(sqlite3_stmt* s, int i) {
  const sqlite3_int64 v = sqlite3_column_int64(s, i);
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

}  // namespace

std::string UsageStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/vorn";
  const char* home = std::getenv("HOME");
  std::string h = home && home[0] == '/' ? home : "";
  if (h.empty())
    if (const passwd* pw = getpwuid(getuid())) h = pw->pw_dir;
  return h + "/.local/state/vorn";
}

SqliteUsageSource::SqliteUsageSource(std::string path) : path_(std::move(path)) {}

SqliteUsageSource::~SqliteUsageSource() {
  Close();
}

void SqliteUsageSource::Close() const {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

bool SqliteUsageSource::Open() const {
  if (db_) return true;
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) {
    error_ = "Nothing stored yet: " + path_ + " does not exist";
    return false;
  }
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error_ = "Unable to read " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    Close();
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  Statement version(db_, "PRAGMA user_version");
  if (!version || sqlite3_step(version.s) != SQLITE_ROW || sqlite3_column_int(version.s, 0) < 1) {
    error_ = "Unable to read " + path_ + ": not a usage database";
    Close();
    return false;
  }
  error_.clear();
  return true;
}

bool SqliteUsageSource::Readable(std::string* why) const {
  const bool ok = Open();
  if (!ok && why) *why = error_;
  return ok;
}

std::vector<StoredInterface> SqliteUsageSource::Interfaces() const {
  std::vector<StoredInterface> out;
  if (!Open()) return out;
  Statement q(db_, "SELECT id, name, mac, kind, first_utc FROM interface ORDER BY id");
  if (!q) return out;
  while (sqlite3_step(q.s) == SQLITE_ROW) {
    StoredInterface i;
    i.id = sqlite3_column_int64(q.s, 0);
    i.name = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 1));
    i.mac = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 2));
    i.kind = KindFromText(reinterpret_cast<const char*>(sqlite3_column_text(q.s, 3)));
    i.firstUtc = sqlite3_column_int64(q.s, 4);
    out.push_back(std::move(i));
  }
  return out;
}

ByteSums SqliteUsageSource::Sum(int64_t interfaceId, int64_t fromUtc, int64_t toUtc) const {
  ByteSums sums;
  if (!Open()) return sums;
  // The coarsest tier that is exact for these bounds; the day and hour rows
  // are kept longer than the minutes.
  Tier tier = Tier::Minute;
  if (LocalDayStart(fromUtc) == fromUtc && LocalDayStart(toUtc) == toUtc)
    tier = Tier::Day;
  else if (fromUtc % 3600 == 0 && toUtc % 3600 == 0)
    tier = Tier::Hour;
  Statement q(db_, std::string("SELECT coalesce(sum(rx_bytes), 0), coalesce(sum(tx_bytes), 0) FROM ") +
                       TierTable(tier) +
                       " WHERE interface_id = ?1 AND start_utc >= ?2 AND start_utc < ?3");
  if (!q) return sums;
  sqlite3_bind_int64(q.s, 1, interfaceId);
  sqlite3_bind_int64(q.s, 2, fromUtc);
  sqlite3_bind_int64(q.s, 3, toUtc);
  if (sqlite3_step(q.s) == SQLITE_ROW) {
    sums.rx = Column64(q.s, 0);
    sums.tx = Column64(q.s, 1);
  }
  return sums;
}

std::vector<StoredRow> SqliteUsageSource::Rows(int64_t interfaceId, Tier tier, int64_t fromUtc,
                                               int64_t toUtc) const {
  std::vector<StoredRow> out;
  if (!Open()) return out;
  Statement q(db_, std::string("SELECT start_utc, seconds, rx_bytes, tx_bytes, rx_peak_kbps, "
                               "tx_peak_kbps, gap_rx_bytes, gap_tx_bytes FROM ") +
                       TierTable(tier) +
                       " WHERE interface_id = ?1 AND start_utc >= ?2 AND start_utc < ?3"
                       " ORDER BY start_utc");
  if (!q) return out;
  sqlite3_bind_int64(q.s, 1, interfaceId);
  sqlite3_bind_int64(q.s, 2, fromUtc);
  sqlite3_bind_int64(q.s, 3, toUtc);
  while (sqlite3_step(q.s) == SQLITE_ROW) {
    StoredRow r;
    r.startUtc = sqlite3_column_int64(q.s, 0);
    r.seconds = sqlite3_column_int64(q.s, 1);
    r.rxBytes = Column64(q.s, 2);
    r.txBytes = Column64(q.s, 3);
    r.rxPeakKbps = Column64(q.s, 4);
    r.txPeakKbps = Column64(q.s, 5);
    r.gapRxBytes = Column64(q.s, 6);
    r.gapTxBytes = Column64(q.s, 7);
    out.push_back(r);
  }
  return out;
}

}  // namespace vorn::usage
