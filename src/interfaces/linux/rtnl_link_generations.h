// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A generation per interface index, for the rows' dwLinkGeneration: it
// changes whenever the link behind the index may be another one than at the
// previous reading (the old one deleted or moved away, and the index given
// to a new one or to one moved in), so the accounting never takes the
// difference of two links' counters as traffic.

#include <cstdint>
#include <vector>

#include "interfaces/iphlpapi.h"
#include "interfaces/linux/rtnl_link_watch.h"  // LinkRemovals
#include "interfaces/linux/rtnl_rows.h"        // KeptLink

namespace vorn::rtnl {

class LinkGenerations {
 public:
  // At the start of each reading: the renewals owed from the last one.
  void BeginReading();

  // What a drain of the link notices found. Notices read before the
  // counters were asked for describe changes those counters already show;
  // those read after may or may not be in them, so the links they name get
  // a new generation in this reading and again in the next.
  void Heard(const LinkRemovals& removals, bool beforeCounters);

  // Changes went unheard (the watch was not open): any link may be another.
  void Unheard(bool beforeCounters) { Heard(LinkRemovals{{}, true}, beforeCounters); }

  // Sets dwLinkGeneration of every row; 0 (not known) unless watched, that
  // is unless the link notices were read since before the counters.
  // Indices not in rows are forgotten: a link seen again later is new.
  void Stamp(TMIBIfArray& rows, bool watched);
  void Stamp(std::vector<KeptLink>& links, bool watched);

 private:
  struct Entry {
    uint32_t index;
    uint32_t generation;
  };
  template <typename Rows>
  void StampRows(Rows& rows, bool watched);
  uint32_t Fresh();
  void Forget(uint32_t index);

  std::vector<Entry> known_;  // ascending by index
  std::vector<Entry> next_;   // Stamp's scratch, kept for its storage
  std::vector<uint32_t> owed_;
  bool owedAll_ = false;
  uint32_t last_ = 0;
};

}  // namespace vorn::rtnl
