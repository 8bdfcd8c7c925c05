// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "interfaces/iphlpapi.h"
#include "monitor/adapter_display.h"

namespace vorn {

// When a reading was taken, in nanoseconds: by the monotonic clock, which
// stands still while the machine sleeps, and by the boot-time clock, which
// does not. A zero monotonic time is no time: the reading then counts as
// one interval, whenever it came.
struct TReadingTime {
  int64_t monotonic = 0;
  int64_t boottime = 0;
};

// Now by both clocks (CLOCK_MONOTONIC, CLOCK_BOOTTIME), or by the test's.
TReadingTime ReadingTimeNow();
using TReadingClock = TReadingTime (*)();
void SetReadingClockOverride(TReadingClock clock);

// A reading that comes later than this after the previous one is late.
inline constexpr int64_t kReadingPeriodNs = 1'000'000'000;
inline constexpr int64_t kReadingToleranceNs = 20'000'000;

// Statistics of one interface row since the last initialisation.
struct TStatRec {
  uint32_t CountIn = 0;  // passes whose DeltaIn was not 0
  uint32_t CountOut = 0;
  uint32_t PrevIn = 0;  // dwInOctets at the previous reading
  uint32_t PrevOut = 0;
  uint64_t SumIn = 0;  // 64-bit: a 32-bit sum overflows after 4 GiB
  uint64_t SumOut = 0;
  uint32_t DeltaIn = 0;  // bytes between the previous and the latest reading
  uint32_t DeltaOut = 0;
  uint32_t PeakIn = 0;
  uint32_t PeakOut = 0;
  uint32_t IfIndex = 0;  // dwIndex of the row this record was built from
  // What tells a counter that went on from one that started again.
  uint32_t PrevInHigh = 0;  // upper halves of the previous 64-bit reading
  uint32_t PrevOutHigh = 0;
  uint32_t Generation = 0;  // dwLinkGeneration of the previous reading
  bool Wide = false;        // the previous reading had 64-bit counters
  uint32_t Missed = 0;      // readings since the previous one that lacked this row
  TReadingTime PrevTime;    // when the previous reading was taken
};

using TStatArr = std::vector<TStatRec>;

// One record per interface row of the last initialisation pass; record i is
// grid row i + 1.
extern TStatArr AdapterStats;

// Grid row of the adapter the compact display shows; 0 for none.
extern int32_t SelectedNIC;

inline constexpr const char* kNoAverage = "  --  ";
inline constexpr const char* kAddressNotFound = "!not_found!";

// One fresh interface table, then an initialisation or an update pass.
void RefreshAdapters(IAdapterDisplay& display, bool initialise);

// Initialisation pass, then an update pass on a second reading at once;
// beforeUpdate, when given, runs just before that second reading begins.
void RestartStatistics(IAdapterDisplay& display, const std::function<void()>& beforeUpdate = {});

// Rebuilds rows, names, addresses and zeroed records; an empty table changes
// nothing. `when` is when the table was read (by default now).
void InitAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table,
                     const TReadingTime& when);
void InitAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table);
// The same with the address table already taken (ascending by address);
// the others take a fresh one.
void InitAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table,
                     const TReadingTime& when, const TMibIPAddrArray& addresses);

// Advances every record from the row with its interface index, writes the
// figure cells whose figure changed since the last pass wrote them (all of
// them in the first pass after an initialisation, or on another display)
// and, for SelectedNIC, the whole compact display. A counter that started
// again (another link behind the index, or a 64-bit counter that fell)
// counts nothing in that pass; a difference that spans readings which
// lacked the row (a failed read) is spread evenly over the intervals it
// covers. A reading later than one period and the tolerance after the
// previous one (by the monotonic clock) is spread over the time it covers:
// its current figure and peak are the per-second rate, and the average
// counts the seconds it covers. Time the machine slept (the boot-time clock
// ahead of the monotonic one) adds its bytes to the sums, raises no peak and
// adds no seconds to the averages. `when` is when the table was read.
void UpdateAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table,
                       const TReadingTime& when);
// The same for a table read just now.
void UpdateAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table);

// The lowest IPv4 address of the interface from a fresh address table, or
// "!not_found!".
std::string LookupAdapterAddress(uint32_t ifIndex);

// The same lookup in a table already taken (ascending by address).
std::string LookupAdapterAddressIn(const TMibIPAddrArray& addresses, uint32_t ifIndex);

// The lowest IPv4 address (dwAddr) of each interface index in a table
// ascending by address: the first one met. The one rule for the IP cells.
std::unordered_map<uint32_t, uint32_t> LowestAddresses(const TMibIPAddrArray& addresses);

// The name cell: dwDescrLen - 1 bytes of bDescr (at most the field's 256),
// trimmed of codes 0 to 32 at both ends.
std::string AdapterName(const MIB_IFROW& row);

}  // namespace vorn
