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
// nothing.
void InitAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table);

// Advances every record from the row with its interface index, writes the
// figure cells whose figure changed since the last pass wrote them (all of
// them in the first pass after an initialisation, or on another display)
// and, for SelectedNIC, the whole compact display. A counter that started
// again (another link behind the index, or a 64-bit counter that fell)
// counts nothing in that pass; a difference that spans readings which
// lacked the row (a failed read) is spread evenly over the intervals it
// covers.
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
