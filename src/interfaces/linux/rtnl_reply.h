// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turning rtnetlink dump replies into table rows, without any socket, so the
// parsing can be fed arbitrary bytes. Every length is checked against the
// bytes actually received before anything is read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interfaces/iphlpapi.h"

namespace vorn::rtnl {

// What one received datagram of a dump said.
enum class DumpStep {
  More,         // rows taken; the dump goes on in the next datagram
  Done,         // NLMSG_DONE seen; the table is complete
  Interrupted,  // the kernel flagged the dump inconsistent (table changed meanwhile)
  Failed,       // malformed, truncated, refused or not ours: the table is unusable
};

// The sender a reply must come from: our request's sequence number and the
// port id of our socket.
struct ReplyFilter {
  uint32_t seq = 0;
  uint32_t portid = 0;
};

// One datagram of an RTM_GETLINK dump: appends one row per RTM_NEWLINK.
// dwIndex is ifi_index; bPhysAddr/dwPhysAddrLen the first 8 bytes of
// IFLA_ADDRESS (a longer hardware address is cut to the field's 8);
// dwInOctets/dwOutOctets the low 32 bits of IFLA_STATS64, the upper halves
// in dwInOctetsHigh/dwOutOctetsHigh with kCounters64 (IFLA_STATS when the
// 64-bit set is absent, 0 when neither is sent); bDescr the IFLA_IFNAME
// with dwDescrLen = length + 1, a name longer than the field cut to its 256
// bytes (dwDescrLen 257).
DumpStep ParseLinkReply(const void* data, std::size_t len, ReplyFilter from, TMIBIfArray& rows);

// One datagram of an RTM_GETADDR dump: appends one row per AF_INET
// RTM_NEWADDR that carries an address (IFA_LOCAL, else IFA_ADDRESS), in
// network byte order, with dwIndex = ifa_index.
DumpStep ParseAddrReply(const void* data, std::size_t len, ReplyFilter from, TMibIPAddrArray& rows);

// One datagram of an RTM_GETSTATS dump: counts the RTM_NEWSTATS messages,
// one per link, without reading their attributes.
DumpStep ParseStatsCountReply(const void* data, std::size_t len, ReplyFilter from, uint32_t& links);

// The byte counters of one link from an RTM_GETSTATS dump: the low 32 bits
// as the rows carry them, and the upper halves.
struct LinkCounters {
  uint32_t index = 0;
  uint32_t inOctets = 0;
  uint32_t outOctets = 0;
  uint32_t inHigh = 0;
  uint32_t outHigh = 0;
};
using TLinkCounters = std::vector<LinkCounters>;

// One datagram of an RTM_GETSTATS dump asked for IFLA_STATS_LINK_64 alone:
// appends one entry per RTM_NEWSTATS that carries it, index = ifindex, rx_bytes/tx_bytes. A
// message without IFLA_STATS_LINK_64 adds no entry (its link is left out of the join); one with
// the set too short for the byte counters makes the reply malformed.
DumpStep ParseStatsReply(const void* data, std::size_t len, ReplyFilter from,
                         TLinkCounters& counters);

// One IPv4 route of an RTM_GETROUTE dump, as much as choosing the default
// route's interface needs.
struct RouteRow {
  uint32_t table = 0;     // RTA_TABLE, else rtm_table
  uint8_t dstLen = 0;     // rtm_dst_len: 0 for a default route
  uint8_t type = 0;       // rtm_type (RTN_UNICAST, ...)
  uint32_t flags = 0;     // rtm_flags (RTNH_F_DEAD, ...)
  uint32_t oif = 0;       // RTA_OIF, else the first hop of RTA_MULTIPATH; 0 for neither
  uint32_t priority = 0;  // RTA_PRIORITY, the metric
};
using TRouteRows = std::vector<RouteRow>;

// One datagram of an RTM_GETROUTE dump: appends one row per AF_INET
// RTM_NEWROUTE. RTA_TABLE, RTA_OIF and RTA_PRIORITY must be 32 bits wide and
// every hop of RTA_MULTIPATH whole, or the reply is malformed.
DumpStep ParseRouteReply(const void* data, std::size_t len, ReplyFilter from, TRouteRows& rows);

// One link of an RTM_GETLINK dump as the first start's choice needs it, in
// the kernel's terms; network_facts.cpp maps it to the portable LinkState.
struct LinkFlags {
  uint32_t index = 0;  // ifi_index
  uint32_t flags = 0;  // ifi_flags (IFF_UP, IFF_LOOPBACK, ...)
};
using TLinkFlags = std::vector<LinkFlags>;

// One datagram of an RTM_GETLINK dump: appends one entry per RTM_NEWLINK,
// its attributes checked for whole lengths but not read.
DumpStep ParseLinkStateReply(const void* data, std::size_t len, ReplyFilter from,
                             TLinkFlags& links);

// Whether a datagram that failed to parse is the kernel refusing the request
// itself: it opens with an NLMSG_ERROR answering our request with an error
// code (a kernel without RTM_GETSTATS answers EOPNOTSUPP).
bool RequestRefused(const void* data, std::size_t len, ReplyFilter from);

// One datagram of link notices (the link group): appends the index of each
// RTM_DELLINK, whose link is gone (deleted, or moved to another namespace)
// so that a link found at that index later is another one. Other messages
// are passed over; the sender is not checked. False when the bytes do not
// make whole messages or an RTM_DELLINK is too short to name its link.
bool ParseLinkNotices(const void* data, std::size_t len, std::vector<uint32_t>& removed);

}  // namespace vorn::rtnl
