// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The usage database (docs/usage-schema.md): opened with care for who owns
// it, its schema kept current, written by the recorder a batch of finished
// minutes at a time and read by vorn-usage. Plain C++ over SQLite's C
// library; every failure is a UsageStoreError with a one-line message.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "usage/store/usage_row.h"
#include "usage/store/usage_store_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vorn::usage {

// The schema version this build writes; older databases are migrated.
inline constexpr int kSchemaVersion = 3;

// How long the finer tiers are kept; days are kept forever.
inline constexpr int64_t kMinuteKeepSeconds = 14 * 86400;
inline constexpr int64_t kHourKeepSeconds = 400 * 86400;

enum class Tier { Minute, Hour, Day };

// 'physical', 'wireless', 'loopback' or 'virtual'.
struct InterfaceInfo {
  int64_t id = 0;
  std::string name;
  std::string mac;  // "aa:bb:cc:dd:ee:ff" or ""
  std::string kind;
  int64_t firstUtc = 0;
};

struct Totals {
  uint64_t rxBytes = 0, txBytes = 0;
};

// The last counters the recorder read of an interface.
struct CounterRow {
  int64_t interfaceId = 0;
  uint32_t ifindex = 0;
  uint64_t rxBytes = 0, txBytes = 0;
  int64_t readUtc = 0;
};

// $XDG_STATE_HOME/vorn/usage.sqlite3, $HOME/.local/state/vorn/ without it.
std::string DefaultStateFolder();
std::string DefaultDatabasePath();

// Whether a recorder holds the lock beside dbPath ("recorder.lock"): its
// pid, or nullopt when none runs. Takes the lock for a moment to tell.
std::optional<long> RunningRecorder(const std::string& dbPath);

class UsageStore {
 public:
  enum class Mode {
    Read,   // an existing database; never created, migrated or written
    Write,  // created where missing (folders 0700, file 0600), migrated
  };

  // Refuses (UsageStoreError) a database or folder that is a symbolic link
  // or not the caller's, or that others may write. Write mode checks the
  // whole file and moves one that is no SQLite database or fails the check
  // aside to "<path>.corrupt-<utc>" (never overwritten). Read mode reads
  // only the header and the schema (the recorder has checked the file), so
  // Open refuses a file that is no database and a read that meets a damaged
  // page throws UsageStoreDamaged; neither changes the file.
  static std::unique_ptr<UsageStore> Open(const std::string& path, Mode mode);
  ~UsageStore();
  UsageStore(const UsageStore&) = delete;
  UsageStore& operator=(const UsageStore&) = delete;

  const std::string& Path() const { return path_; }
  // Where Open moved a damaged file aside, "" when it did not.
  const std::string& MovedAside() const { return movedAside_; }
  int Version() const;

  // --- read API ---
  // Every interface, ascending by id.
  std::vector<InterfaceInfo> Interfaces() const;
  // Bytes of [fromUtc, toUtc) from the coarsest tier whose periods fall
  // wholly inside or outside the range and that still keeps fromUtc.
  Totals TotalsFor(int64_t interfaceId, int64_t fromUtc, int64_t toUtc) const;
  // Rows of a tier whose start lies in [fromUtc, toUtc), by interface then
  // time; interfaceId 0 gives every interface.
  std::vector<UsageRow> Rows(Tier tier, int64_t fromUtc, int64_t toUtc,
                             int64_t interfaceId = 0) const;
  // The start of the latest stored minute, if any.
  std::optional<int64_t> LastMinute() const;

  // --- write API (the recorder's) ---
  // The id of the interface name/mac/kind: the one stored with that name
  // and mac, else (mac not empty) the one stored with that mac alone and
  // none of the ids in inUse, renamed; else a new one known since
  // firstUtc.
  int64_t FindOrAddInterface(const std::string& name, const std::string& mac,
                             const std::string& kind, int64_t firstUtc,
                             std::span<const int64_t> inUse = {});
  std::optional<std::string> BootId() const;
  std::vector<CounterRow> Counters() const;

  // One transaction: the minutes added to all three tiers (sums added,
  // peaks the higher; minutes without bytes skipped), the counters
  // replaced, the boot id stored, the tiers expired as of nowUtc.
  // hourStart/dayStart of a minute are the local clock's.
  void WriteBatch(std::span<const UsageRow> minutes, std::span<const CounterRow> counters,
                  const std::string& bootId, int64_t nowUtc);

  // Removes minutes and hours older than their tier keeps, as of nowUtc.
  void Expire(int64_t nowUtc);

 private:
  UsageStore(std::string path, sqlite3* db, bool writable);
  void Migrate();
  void MigrateStep(int from);
  void PackMinutes();
  // Whether the minute table is packed (version 3) or a row a minute.
  bool MinutesPacked() const;
  void Exec(const char* sql) const;
  void ExpireInside(int64_t nowUtc);
  // The statements of the minute's write, prepared at its first use and
  // kept: parsing them again each minute cost more than the rest of it.
  enum Kept { kBegin, kCommit, kMinute, kHour, kDay, kFirst, kCounter, kBoot, kKeptCount };
  sqlite3_stmt* KeptStatement(Kept which);

  std::string path_;
  sqlite3* db_ = nullptr;
  bool writable_ = false;
  std::string movedAside_;
  int64_t lastExpire_ = INT64_MIN / 2;
  // What this writer knows is stored, so a minute writes only what changed:
  // each interface's first_utc, and the counter rows (without read_utc).
  struct Known {
    int64_t id, firstUtc;
    CounterRow counter;
    bool counterStored;
  };
  std::vector<Known> known_;  // ascending by id
  std::array<sqlite3_stmt*, kKeptCount> kept_{};
  Known& KnownOf(int64_t id);
};

// Local calendar periods, DST-correct (the process's time zone).
struct Period {
  int64_t fromUtc = 0, toUtc = 0;
};
// The local day holding utc, shifted by offsetDays (-1: yesterday).
Period LocalDay(int64_t utc, int offsetDays = 0);
// The local hour holding utc.
int64_t LocalHourStart(int64_t utc);
// The billing month holding utc that starts at local midnight of day
// monthStart (1-28), shifted by offsetMonths (-1: the month before).
Period BillingMonth(int64_t utc, int monthStart = 1, int offsetMonths = 0);

}  // namespace vorn::usage
