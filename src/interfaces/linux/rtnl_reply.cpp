// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/rtnl_reply.h"

#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vorn::rtnl {

namespace {

// rtnl_link_stats64 / rtnl_link_stats: only the leading counters are read,
// so a longer struct from a newer kernel is fine and a shorter one is not.
constexpr std::size_t kStats64RxBytes = 16;
constexpr std::size_t kStats64TxBytes = 24;
constexpr std::size_t kStats64Needed = kStats64TxBytes + sizeof(uint64_t);
constexpr std::size_t kStats32RxBytes = 8;
constexpr std::size_t kStats32TxBytes = 12;
constexpr std::size_t kStats32Needed = kStats32TxBytes + sizeof(uint32_t);

// mnl_nlmsg_ok compares nlmsg_len as a signed int, so a length with the top
// bit set passes it; the unsigned comparison closes that.
bool MessageFits(const nlmsghdr* nlh, int left) {
  return mnl_nlmsg_ok(nlh, left) && nlh->nlmsg_len <= static_cast<uint32_t>(left);
}

// The checks of mnl_attr_ok, inline: a link message carries some fifty
// attributes and a dump of many links spends most of its parsing here.
inline bool AttributeFits(const nlattr* attr, int left) {
  return left >= static_cast<int>(sizeof(nlattr)) && attr->nla_len >= sizeof(nlattr) &&
         attr->nla_len <= left;
}

inline uint16_t AttrType(const nlattr* attr) {
  return attr->nla_type & NLA_TYPE_MASK;
}
inline uint16_t AttrLen(const nlattr* attr) {
  return attr->nla_len - NLA_HDRLEN;
}
inline const uint8_t* AttrData(const nlattr* attr) {
  return reinterpret_cast<const uint8_t*>(attr) + NLA_HDRLEN;
}

// Calls on(attr) for each attribute after the fixed header of the message.
// The attributes must fill the message exactly: a trailing fragment that is
// not a whole attribute makes the message malformed.
template <typename OnAttr>
bool WalkAttributes(const nlmsghdr* nlh, std::size_t fixed, OnAttr on) {
  const std::size_t start = MNL_NLMSG_HDRLEN + MNL_ALIGN(fixed);
  if (nlh->nlmsg_len < MNL_NLMSG_HDRLEN + fixed) return false;
  if (nlh->nlmsg_len <= start) return true;  // no attributes
  const char* p = reinterpret_cast<const char*>(nlh) + start;
  int left = static_cast<int>(nlh->nlmsg_len - start);
  while (AttributeFits(reinterpret_cast<const nlattr*>(p), left)) {
    const auto* attr = reinterpret_cast<const nlattr*>(p);
    if (!on(attr)) return false;
    const int step = static_cast<int>(MNL_ALIGN(attr->nla_len));
    if (step >= left) {
      left = 0;  // the last attribute may lack its padding
      break;
    }
    p += step;
    left -= step;
  }
  return left == 0;
}

// Walks the messages of one datagram; on(nlh) handles the data messages and
// answers false for a malformed one.
template <typename OnMessage>
DumpStep WalkReply(const void* data, std::size_t len, ReplyFilter from, OnMessage on) {
  if (data == nullptr || len == 0 || len > static_cast<std::size_t>(INT_MAX))
    return DumpStep::Failed;
  // Headers and attributes are read in place; they need 4-byte alignment.
  std::vector<uint32_t> copy;
  if (reinterpret_cast<uintptr_t>(data) % alignof(nlmsghdr) != 0) {
    copy.resize((len + 3) / 4);
    std::memcpy(copy.data(), data, len);
    data = copy.data();
  }
  int left = static_cast<int>(len);
  const auto* nlh = static_cast<const nlmsghdr*>(data);
  while (MessageFits(nlh, left)) {
    if (nlh->nlmsg_seq != from.seq || nlh->nlmsg_pid != from.portid) return DumpStep::Failed;
    if (nlh->nlmsg_flags & NLM_F_DUMP_INTR) return DumpStep::Interrupted;
    switch (nlh->nlmsg_type) {
      case NLMSG_NOOP:
        break;
      case NLMSG_DONE: {
        // The kernel may end a dump with its error code in the payload.
        int error = 0;
        if (mnl_nlmsg_get_payload_len(nlh) >= sizeof error)
          std::memcpy(&error, mnl_nlmsg_get_payload(nlh), sizeof error);
        return error < 0 ? DumpStep::Failed : DumpStep::Done;
      }
      case NLMSG_ERROR:  // refused; we never ask for acknowledgements
      case NLMSG_OVERRUN:
        return DumpStep::Failed;
      default:
        if (nlh->nlmsg_type < NLMSG_MIN_TYPE) return DumpStep::Failed;
        if (!on(nlh)) return DumpStep::Failed;
        break;
    }
    nlh = mnl_nlmsg_next(nlh, &left);
  }
  // Bytes that do not make a whole message: the datagram was cut short.
  return left > 0 ? DumpStep::Failed : DumpStep::More;
}

uint64_t ReadU64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t ReadU32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool ParseLink(const nlmsghdr* nlh, TMIBIfArray& rows) {
  if (nlh->nlmsg_type != RTM_NEWLINK) return true;
  if (mnl_nlmsg_get_payload_len(nlh) < sizeof(ifinfomsg)) return false;
  ifinfomsg ifi;
  std::memcpy(&ifi, mnl_nlmsg_get_payload(nlh), sizeof ifi);

  // Built in place: a row is 860 bytes and a dump may hold thousands.
  MIB_IFROW& row = rows.emplace_back();
  row.dwIndex = static_cast<uint32_t>(ifi.ifi_index);
  bool have64 = false;
  uint32_t in32 = 0, out32 = 0;
  const bool ok = WalkAttributes(nlh, sizeof(ifinfomsg), [&](const nlattr* attr) {
    const uint16_t len = AttrLen(attr);
    const uint8_t* payload = AttrData(attr);
    switch (AttrType(attr)) {
      case IFLA_ADDRESS: {
        const uint32_t n = std::min<uint32_t>(len, MAXLEN_PHYSADDR);
        std::memset(row.bPhysAddr, 0, sizeof row.bPhysAddr);
        std::memcpy(row.bPhysAddr, payload, n);
        row.dwPhysAddrLen = n;
        return true;
      }
      case IFLA_IFNAME: {
        if (mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) < 0) return false;
        const std::size_t n = std::min<std::size_t>(
            strnlen(reinterpret_cast<const char*>(payload), len), MAXLEN_IFDESCR);
        std::memset(row.bDescr, 0, sizeof row.bDescr);
        std::memcpy(row.bDescr, payload, n);
        row.dwDescrLen = static_cast<uint32_t>(n + 1);
        return true;
      }
      case IFLA_STATS64: {
        if (len < kStats64Needed) return false;
        const uint64_t in = ReadU64(payload + kStats64RxBytes);
        const uint64_t out = ReadU64(payload + kStats64TxBytes);
        row.dwInOctets = static_cast<uint32_t>(in);
        row.dwOutOctets = static_cast<uint32_t>(out);
        row.dwInOctetsHigh = static_cast<uint32_t>(in >> 32);
        row.dwOutOctetsHigh = static_cast<uint32_t>(out >> 32);
        have64 = true;
        return true;
      }
      case IFLA_STATS:
        if (len < kStats32Needed) return false;
        in32 = ReadU32(payload + kStats32RxBytes);
        out32 = ReadU32(payload + kStats32TxBytes);
        return true;
      default:
        return true;
    }
  });
  if (!ok) {
    rows.pop_back();
    return false;
  }
  if (have64) {
    row.dwCounterFlags |= kCounters64;
  } else {
    row.dwInOctets = in32;
    row.dwOutOctets = out32;
  }
  return true;
}

bool ParseAddr(const nlmsghdr* nlh, TMibIPAddrArray& rows) {
  if (nlh->nlmsg_type != RTM_NEWADDR) return true;
  if (mnl_nlmsg_get_payload_len(nlh) < sizeof(ifaddrmsg)) return false;
  ifaddrmsg ifa;
  std::memcpy(&ifa, mnl_nlmsg_get_payload(nlh), sizeof ifa);
  if (ifa.ifa_family != AF_INET) return true;

  // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on a
  // point-to-point link and the same as IFA_LOCAL elsewhere.
  const void* local = nullptr;
  const void* address = nullptr;
  const bool ok = WalkAttributes(nlh, sizeof(ifaddrmsg), [&](const nlattr* attr) {
    const uint16_t type = AttrType(attr);
    if (type != IFA_LOCAL && type != IFA_ADDRESS) return true;
    if (mnl_attr_validate(attr, MNL_TYPE_U32) < 0) return false;
    (type == IFA_LOCAL ? local : address) = AttrData(attr);
    return true;
  });
  if (!ok) return false;
  const void* chosen = local ? local : address;
  if (!chosen) return true;  // nothing to show for it
  MIB_IPADDRROW row{};
  std::memcpy(&row.dwAddr, chosen, sizeof row.dwAddr);  // stays in network byte order
  row.dwIndex = ifa.ifa_index;
  rows.push_back(row);
  return true;
}

bool CountStats(const nlmsghdr* nlh, uint32_t& links) {
  if (nlh->nlmsg_type != RTM_NEWSTATS) return true;
  if (!WalkAttributes(nlh, sizeof(if_stats_msg), [](const nlattr*) { return true; })) return false;
  ++links;
  return true;
}

bool ParseStats(const nlmsghdr* nlh, TLinkCounters& counters) {
  if (nlh->nlmsg_type != RTM_NEWSTATS) return true;
  if (mnl_nlmsg_get_payload_len(nlh) < sizeof(if_stats_msg)) return false;
  if_stats_msg ifs;
  std::memcpy(&ifs, mnl_nlmsg_get_payload(nlh), sizeof ifs);
  LinkCounters entry;
  entry.index = ifs.ifindex;
  bool found = false;
  // Other attributes (the 64-bit alignment pad, sets a newer kernel adds)
  // are passed over.
  const bool ok = WalkAttributes(nlh, sizeof(if_stats_msg), [&](const nlattr* attr) {
    if (AttrType(attr) != IFLA_STATS_LINK_64) return true;
    if (AttrLen(attr) < kStats64Needed) return false;
    const uint8_t* payload = AttrData(attr);
    const uint64_t in = ReadU64(payload + kStats64RxBytes);
    const uint64_t out = ReadU64(payload + kStats64TxBytes);
    entry.inOctets = static_cast<uint32_t>(in);
    entry.outOctets = static_cast<uint32_t>(out);
    entry.inHigh = static_cast<uint32_t>(in >> 32);
    entry.outHigh = static_cast<uint32_t>(out >> 32);
    found = true;
    return true;
  });
  if (!ok) return false;
  // A link the kernel sends no 64-bit set for is left out (and so drops out
  // of the join) rather than taking every other link's counters with it.
  if (found) counters.push_back(entry);
  return true;
}

bool ParseRoute(const nlmsghdr* nlh, TRouteRows& rows) {
  if (nlh->nlmsg_type != RTM_NEWROUTE) return true;
  if (mnl_nlmsg_get_payload_len(nlh) < sizeof(rtmsg)) return false;
  rtmsg rtm;
  std::memcpy(&rtm, mnl_nlmsg_get_payload(nlh), sizeof rtm);
  if (rtm.rtm_family != AF_INET) return true;
  RouteRow row;
  row.table = rtm.rtm_table;
  row.dstLen = rtm.rtm_dst_len;
  row.type = rtm.rtm_type;
  row.flags = rtm.rtm_flags;
  uint32_t firstHop = 0;
  const bool ok = WalkAttributes(nlh, sizeof(rtmsg), [&](const nlattr* attr) {
    switch (AttrType(attr)) {
      case RTA_TABLE:
      case RTA_OIF:
      case RTA_PRIORITY: {
        if (mnl_attr_validate(attr, MNL_TYPE_U32) < 0) return false;
        const uint32_t v = ReadU32(AttrData(attr));
        if (AttrType(attr) == RTA_TABLE)
          row.table = v;
        else if (AttrType(attr) == RTA_OIF)
          row.oif = v;
        else
          row.priority = v;
        return true;
      }
      case RTA_MULTIPATH: {
        // rtnexthop entries back to back, each rtnh_len long (aligned).
        const uint8_t* p = AttrData(attr);
        std::size_t left = AttrLen(attr);
        while (left > 0) {
          if (left < sizeof(rtnexthop)) return false;
          rtnexthop hop;
          std::memcpy(&hop, p, sizeof hop);
          if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > left) return false;
          if (firstHop == 0) firstHop = static_cast<uint32_t>(hop.rtnh_ifindex);
          const std::size_t step = std::min<std::size_t>(RTNH_ALIGN(hop.rtnh_len), left);
          p += step;
          left -= step;
        }
        return true;
      }
      default:
        return true;
    }
  });
  if (!ok) return false;
  if (row.oif == 0) row.oif = firstHop;
  rows.push_back(row);
  return true;
}

bool ParseLinkState(const nlmsghdr* nlh, TLinkFlags& links) {
  if (nlh->nlmsg_type != RTM_NEWLINK) return true;
  if (mnl_nlmsg_get_payload_len(nlh) < sizeof(ifinfomsg)) return false;
  ifinfomsg ifi;
  std::memcpy(&ifi, mnl_nlmsg_get_payload(nlh), sizeof ifi);
  if (!WalkAttributes(nlh, sizeof(ifinfomsg), [](const nlattr*) { return true; })) return false;
  links.push_back({static_cast<uint32_t>(ifi.ifi_index), ifi.ifi_flags});
  return true;
}

}  // namespace

DumpStep ParseRouteReply(const void* data, std::size_t len, ReplyFilter from, TRouteRows& rows) {
  return WalkReply(data, len, from, [&](const nlmsghdr* nlh) { return ParseRoute(nlh, rows); });
}

DumpStep ParseLinkStateReply(const void* data, std::size_t len, ReplyFilter from,
                             TLinkFlags& links) {
  return WalkReply(data, len, from,
                   [&](const nlmsghdr* nlh) { return ParseLinkState(nlh, links); });
}

DumpStep ParseLinkReply(const void* data, std::size_t len, ReplyFilter from, TMIBIfArray& rows) {
  return WalkReply(data, len, from, [&](const nlmsghdr* nlh) { return ParseLink(nlh, rows); });
}

DumpStep ParseAddrReply(const void* data, std::size_t len, ReplyFilter from,
                        TMibIPAddrArray& rows) {
  return WalkReply(data, len, from, [&](const nlmsghdr* nlh) { return ParseAddr(nlh, rows); });
}

DumpStep ParseStatsCountReply(const void* data, std::size_t len, ReplyFilter from,
                              uint32_t& links) {
  return WalkReply(data, len, from, [&](const nlmsghdr* nlh) { return CountStats(nlh, links); });
}

DumpStep ParseStatsReply(const void* data, std::size_t len, ReplyFilter from,
                         TLinkCounters& counters) {
  return WalkReply(data, len, from, [&](const nlmsghdr* nlh) { return ParseStats(nlh, counters); });
}

bool RequestRefused(const void* data, std::size_t len, ReplyFilter from) {
  if (data == nullptr || len < NLMSG_HDRLEN + sizeof(int)) return false;
  nlmsghdr h;
  std::memcpy(&h, data, sizeof h);
  if (h.nlmsg_type != NLMSG_ERROR || h.nlmsg_seq != from.seq || h.nlmsg_pid != from.portid)
    return false;
  if (h.nlmsg_len < NLMSG_HDRLEN + sizeof(int) || h.nlmsg_len > len) return false;
  int error = 0;
  std::memcpy(&error, static_cast<const uint8_t*>(data) + NLMSG_HDRLEN, sizeof error);
  return error < 0;
}

bool ParseLinkNotices(const void* data, std::size_t len, std::vector<uint32_t>& removed) {
  if (data == nullptr || len == 0 || len > static_cast<std::size_t>(INT_MAX)) return false;
  int left = static_cast<int>(len);
  const auto* p = static_cast<const uint8_t*>(data);
  while (left > 0) {
    nlmsghdr h;  // copied: the bytes need not be aligned
    if (left < static_cast<int>(sizeof h)) return false;
    std::memcpy(&h, p, sizeof h);
    if (h.nlmsg_len < sizeof h || h.nlmsg_len > static_cast<uint32_t>(left)) return false;
    if (h.nlmsg_type == RTM_DELLINK) {
      if (h.nlmsg_len < NLMSG_HDRLEN + sizeof(ifinfomsg)) return false;
      ifinfomsg ifi;
      std::memcpy(&ifi, p + NLMSG_HDRLEN, sizeof ifi);
      removed.push_back(static_cast<uint32_t>(ifi.ifi_index));
    }
    const uint32_t step = NLMSG_ALIGN(h.nlmsg_len);
    if (step >= static_cast<uint32_t>(left)) break;  // the last message may lack its padding
    p += step;
    left -= static_cast<int>(step);
  }
  return true;
}

}  // namespace vorn::rtnl
