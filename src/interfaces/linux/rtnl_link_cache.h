// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The link part of the interface table (index, name, hardware address and
// the dump's order), kept between reads for as long as the kernel has
// announced no link change. Counters are never taken from here: each read
// still dumps them, and their set of indices has to be the cached one.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "interfaces/iphlpapi.h"
#include "interfaces/linux/rtnl_reply.h"

namespace vorn::rtnl {

// What reading the queued link notifications found.
enum class LinkNews {
  None,     // nothing queued: no link changed since the last drain
  Changed,  // at least one RTM_NEWLINK/RTM_DELLINK (or anything else) arrived
  Lost,     // the queue overflowed (ENOBUFS): changes went unannounced
  Broken,   // the socket failed; it has to be opened anew
};

// One receive from the notification socket: bytes > 0 a datagram, 0 or less
// with error set (EAGAIN when the queue is empty).
struct NoticeRead {
  ssize_t bytes = 0;
  int error = 0;
  bool fromKernel = true;      // sender's port id 0
  const void* data = nullptr;  // the datagram's bytes, when they are to be read
  bool truncated = false;      // the datagram was longer than the bytes read
};

// Which links a drain found gone, so that a link at that index later is
// another one: the indices the kernel's RTM_DELLINK notices named, or
// `unknown` when that cannot be told (notices lost, left unread or
// unreadable): then any link may be another one.
struct LinkRemovals {
  std::vector<uint32_t> indices;
  bool unknown = false;
};

// Reads until the queue is empty, at most maxReads times (a link storm must
// not hold the caller); what was found weighs Broken over Lost over Changed.
// Stopping at the limit with notices still queued answers Changed: the rest
// is read next time. With removals, the kernel's datagrams are read for
// RTM_DELLINK (their data must be given).
LinkNews DrainNotices(const std::function<NoticeRead()>& read, int maxReads = 256,
                      LinkRemovals* removals = nullptr);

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
