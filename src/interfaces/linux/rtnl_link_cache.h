// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The link part of the interface table (index, name, hardware address and
// the dump's order), kept between reads for as long as the kernel has
// announced no link change. Counters are never taken from here: each read
// still dumps them, and their set of indices has to be the cached one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interfaces/iphlpapi.h"
#include "interfaces/linux/rtnl_link_watch.h"  // LinkNews
#include "interfaces/linux/rtnl_reply.h"       // TLinkCounters
#include "interfaces/linux/rtnl_rows.h"

namespace vorn::rtnl {

class LinkGenerations;

class LinkCache {
 public:
  // Anything but None makes the cached links unknown.
  void Hear(LinkNews news) {
    if (news != LinkNews::None) Drop();
  }
  void Drop();

  // Keeps the rows of a link dump taken while the notifications were
  // watched (the watch opened before the dump was asked for): as KeptLinks
  // when every row keeps as one (KeepsAsLink), else whole.
  void Store(const TMIBIfArray& rows);

  // Whether the cached rows can stand in for a link dump taken now next to
  // these counters (ascending by index, SortCounters): stored, nothing heard
  // since, and exactly the same set of indices. A cache whose indices
  // differ from the counters' is dropped, since it is stale.
  bool Reusable(const TLinkCounters& counters);

  bool Valid() const { return valid_; }
  // How many rows are stored while valid, whatever the counters say.
  std::size_t Size() const { return valid_ ? (compact_ ? links_.size() : rows_.size()) : 0; }
  // Every stored row is a PlainRow.
  bool Plain() const { return plain_; }
  // The rows are kept as KeptLinks.
  bool Compact() const { return compact_; }

  // What the stored rows are needed for while valid: their link
  // generations set (LinkGenerations::Stamp), written joined with the
  // counters (WriteJoinedTable), given back byte for byte as stored apart
  // from the generations.
  void Stamp(LinkGenerations& generations, bool watched);
  uint32_t WriteJoined(const TLinkCounters& counters, void* table, uint32_t* size) const;
  // RefreshJoinedTable over the stored rows: for a table WriteJoined last
  // wrote from them.
  bool RefreshJoined(const TLinkCounters& counters, void* table, uint32_t size) const;
  void CopyRows(TMIBIfArray& rows) const;

 private:
  bool SameIndices(const TLinkCounters& counters) const;

  bool valid_ = false;
  bool plain_ = false;
  bool compact_ = false;
  std::vector<KeptLink> links_;    // the rows while compact_
  TMIBIfArray rows_;               // otherwise
  std::vector<uint32_t> indices_;  // of the rows, ascending
};

}  // namespace vorn::rtnl
