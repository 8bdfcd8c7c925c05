// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turns one-second readings of the interface table into finished minutes
// per interface: bytes in and out, the highest one-second rate of each
// direction, and the bytes that moved while nothing was read (gap bytes).
// The rules that keep the sums exact are in docs/usage.md; every one of
// them is decided here, over the clocks and rows it is given, so tests
// drive it with a fake clock and fake tables.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/iphlpapi.h"
#include "usage/store/link_address.h"  // MacText
#include "usage/store/usage_store.h"

namespace vorn::usage {

// The three clocks of one reading, in milliseconds: the wall clock (UTC),
// the monotonic clock (stops in suspend) and the boot-time clock (runs on
// in suspend, 0 at boot).
struct PassClock {
  int64_t wallMs = 0;
  int64_t monoMs = 0;
  int64_t bootMs = 0;
};

// What identifies a link and what it can carry.
struct LinkFacts {
  std::string mac;         // permanent address where the link has one, else its address
  std::string kind;        // "physical", "wireless", "loopback", "virtual"
  uint64_t speedMbps = 0;  // 0: not known
};

// What the store held when the recorder started.
struct StoredState {
  std::optional<std::string> bootId;  // none: the first run on this machine
  std::vector<CounterRow> counters;
  std::optional<int64_t> lastMinuteUtc;
};

class MinuteAccumulator {
 public:
  using Describe = std::function<LinkFacts(const MIB_IFROW& row, std::string_view name)>;
  // name, mac, kind, first_utc, ids in use -> id (UsageStore::FindOrAddInterface)
  using Resolve = std::function<int64_t(const std::string&, const std::string&, const std::string&,
                                        int64_t, std::span<const int64_t>)>;

  MinuteAccumulator(std::string bootId, StoredState stored, Describe describe, Resolve resolve);

  // One reading of the whole table. The first one sets where every counter
  // starts (and counts what the stored state says moved meanwhile).
  void Pass(std::span<const MIB_IFROW> rows, const PassClock& clock);

  // Closes the minute still open, as at the end of the run.
  void CloseOpenMinute();

  // Minutes finished since the last ClearPending, and whether a minute
  // closed since then (the recorder writes when it did).
  const std::vector<UsageRow>& Pending() const { return pending_; }
  bool MinuteClosed() const { return minuteClosed_; }
  // The counters the stored minutes account for, one row per present link.
  void StoreCounters(std::vector<CounterRow>& out) const;
  // After Pending and StoreCounters were written.
  void ClearPending();

  const std::string& BootId() const { return bootId_; }
  // The recorder's own time of the last pass (never goes back), ms UTC.
  int64_t TimeMs() const { return timeMs_; }
  std::size_t Links() const { return links_.size(); }

 private:
  struct Bucket {
    uint64_t rx = 0, tx = 0, gapRx = 0, gapTx = 0;
    uint64_t rxPeak = 0, txPeak = 0;
    int64_t readMs = 0;
    // The part of rx/tx counted from the link's current counters: the
    // counters stored with the written minutes are the last ones less it.
    uint64_t epochRx = 0, epochTx = 0;
  };
  struct Link {
    uint32_t index = 0;
    uint32_t generation = 0;
    int64_t id = 0;
    uint64_t rx = 0, tx = 0;  // the last counters read
    bool present = false;
    uint64_t speedMbps = 0;
    std::string name, mac, kind;
    Bucket open;  // the open minute
    Bucket next;  // the minute a pass moves on to, until the open one closes
  };
  enum class Share { Read, Gap };

  void First(std::span<const MIB_IFROW> rows, const PassClock& clock);
  Link& Adopt(const MIB_IFROW& row, std::string_view name, int64_t wallUtc);
  void Rename(Link& link, std::string_view name);
  // Spreads bytes over [endMs - spanMs, endMs) by the milliseconds each
  // minute holds: whole minutes before the open one become rows, the rest
  // goes to the open bucket.
  void Spread(Link& link, uint64_t rx, uint64_t tx, int64_t endMs, int64_t spanMs, Share share,
              int64_t newOpen);
  void CloseMinute(int64_t minuteUtc);
  void Emit(const Link& link, int64_t minuteUtc, const Bucket& b);
  Link* Find(uint32_t index);
  // Find from where the last one ended (hint), for rows in index order.
  Link* Find(uint32_t index, std::size_t& hint);

  std::string bootId_;
  StoredState stored_;
  Describe describe_;
  Resolve resolve_;
  std::vector<Link> links_;  // ascending by index
  std::vector<int64_t> inUse_;
  std::vector<UsageRow> pending_;
  std::vector<CounterRow> departed_;
  bool started_ = false;
  bool minuteClosed_ = false;
  PassClock last_{};
  int64_t timeMs_ = 0;
  int64_t openMinute_ = 0;  // start (UTC s) of the minute the buckets hold
};

// A late pass or stall: a reading this much after the last one (on the
// monotonic clock) makes no peak and spreads its bytes.
inline constexpr int64_t kLatePassMs = 1500;
// Asleep: the boot-time clock ran this much further than the monotonic one.
inline constexpr int64_t kSleepMs = 1000;

}  // namespace vorn::usage
