// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Joining the counters dump with the link rows, and writing them into a
// table buffer: what a fill does with the parsed replies (rtnl_reply.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interfaces/iphlpapi.h"
#include "interfaces/linux/rtnl_reply.h"  // LinkCounters

namespace vorn::rtnl {

// Puts the counters of the stats dump into the rows of a link dump taken
// without statistics, by interface index, keeping the rows' order; the rows
// then carry 64-bit counters (kCounters64). A row
// without counters (its link came or went between the two dumps) is dropped
// rather than kept with 0, which would read as a counter wrap; counters of a
// link not among the rows are ignored. counters must be ascending by index
// (SortCounters). Answers false, rows untouched, when counters hold an index
// twice.
bool MergeCounters(TMIBIfArray& rows, const TLinkCounters& counters);

// Whether every byte of the row outside the named fields, and of bDescr
// after the name's dwDescrLen - 1 bytes, is zero: rows as ParseLinkReply
// builds them. Such a row can be written from its fields alone.
bool PlainRow(const MIB_IFROW& row);

// A PlainRow whose name takes at most kKeptNameBytes bytes, kept as its
// fields: 60 bytes for the row's 860, since the kept link part of a large
// table stays resident for as long as the links do not change.
inline constexpr std::size_t kKeptNameBytes = 16;
struct KeptLink {
  uint32_t index = 0;
  uint32_t generation = 0;  // dwLinkGeneration
  uint32_t counterFlags = 0;
  uint32_t inOctets = 0, outOctets = 0, inHigh = 0, outHigh = 0;
  uint32_t physAddrLen = 0;
  uint8_t physAddr[MAXLEN_PHYSADDR] = {};
  uint32_t descrLen = 0;
  uint8_t name[kKeptNameBytes] = {};
};

// Whether the row can be kept as a KeptLink and given back byte for byte.
bool KeepsAsLink(const MIB_IFROW& row);
// The row's fields; only for rows that KeepsAsLink.
KeptLink ToKeptLink(const MIB_IFROW& row);
// The row it was made from, byte for byte.
MIB_IFROW FromKeptLink(const KeptLink& link);

// Ascending by index, as MergeCounters, WriteJoinedTable and
// LinkCache::Reusable take them; done once, right after the counters dump.
void SortCounters(TLinkCounters& counters);

// MergeCounters then WriteTable, for rows that all have counters, with each
// row's counters put in on the way: the rows stay as they are and are
// copied once. counters must name exactly the rows'
// links, each once, ascending by index (SortCounters); anything else
// answers ERROR_INVALID_DATA once the buffer is known to be large enough.
// plain: every row is a PlainRow, so each is written as zeros and its fields,
// reading a few dozen bytes of it instead of all 860; the bytes written are
// the same.
uint32_t WriteJoinedTable(const TMIBIfArray& rows, const TLinkCounters& counters, void* table,
                          uint32_t* size, bool plain = false);
// The same for links kept as their fields: the bytes of their rows.
uint32_t WriteJoinedTable(const std::vector<KeptLink>& links, const TLinkCounters& counters,
                          void* table, uint32_t* size);
// Into a table that holds, unchanged, what WriteJoinedTable last wrote from
// these same rows: only each row's counter fields and link generation are
// written (24 bytes in three places of the 860). False, with the rows
// partly written, when the table is not such a table (too small, another
// count, another index at a row) or counters do not match the rows: then
// only a whole WriteJoinedTable gives the table.
bool RefreshJoinedTable(const TMIBIfArray& rows, const TLinkCounters& counters, void* table,
                        uint32_t size);
bool RefreshJoinedTable(const std::vector<KeptLink>& links, const TLinkCounters& counters,
                        void* table, uint32_t size);

}  // namespace vorn::rtnl
