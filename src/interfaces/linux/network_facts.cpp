// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/network_facts.h"

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

#include "interfaces/linux/rtnl_socket.h"

namespace vorn {

namespace {

// An interrupted dump (the table changed while it ran) is taken again.
constexpr int kDumpAttempts = 3;

// Leaves rows either complete or empty. Only an Interrupted result is asked for again; any other
// ends the loop at once, and running out of attempts counts as failure.
template <typename Rows, typename Parse>
bool DumpAll(rtnl::RtnlSocket& socket, uint16_t type, const void* header, std::size_t headerLen,
             Rows& rows, Parse parse, uint32_t extMask = 0) {
  // Starts as Interrupted so that the loop condition lets the first attempt in.
  rtnl::DumpResult result = rtnl::DumpResult::Interrupted;
  for (int n = 0; result == rtnl::DumpResult::Interrupted && n < kDumpAttempts; ++n) {
    // The parsers append, so rows of an interrupted attempt would stay beside those of the next.
    rows.clear();
    result = socket.Dump(
        type, header, headerLen,
        [&](const void* data, std::size_t len, rtnl::ReplyFilter from) {
          return parse(data, len, from, rows);
        },
        extMask);
  }
  if (result == rtnl::DumpResult::Done) return true;
  rows.clear();
  return false;
}

}  // namespace

std::vector<uint32_t> DefaultRouteInterfaces(const rtnl::TRouteRows& rows) {
  std::vector<const rtnl::RouteRow*> found;
  // found points into rows, which must stay unchanged until the interfaces are copied out.
  for (const rtnl::RouteRow& r : rows)
    if (r.table == RT_TABLE_MAIN && r.dstLen == 0 && r.type == RTN_UNICAST && r.oif != 0 &&
        !(r.flags & RTNH_F_DEAD))
      found.push_back(&r);
  // Metrics 100, 0, 100 on interfaces 2, 3, 4 give 3, 2, 4.
  std::stable_sort(
      found.begin(), found.end(),
      [](const rtnl::RouteRow* a, const rtnl::RouteRow* b) { return a->priority < b->priority; });
  std::vector<uint32_t> ifs;
  // Duplicates stay: an interface with two default routes is listed twice.
  for (const rtnl::RouteRow* r : found) ifs.push_back(r->oif);
  return ifs;
}

TLinkStates PortableLinkStates(const rtnl::TLinkFlags& links) {
  TLinkStates states;
  states.reserve(links.size());
  for (const rtnl::LinkFlags& l : links)
    states.push_back({l.index, ((l.flags & IFF_UP) ? kLinkUp : 0u) |
                                   ((l.flags & IFF_LOOPBACK) ? kLinkLoopback : 0u)});
  return states;
}

// An RTM_GETROUTE, an RTM_GETLINK and an RTM_GETADDR dump on one rtnetlink
// socket, each checked as every reply is.
NetworkFacts ReadKernelNetworkFacts() {
  // Each dump fills its own field, so a failed one leaves that field at its initial value and the
  // others are still read.
  NetworkFacts facts;
  rtnl::RtnlSocket socket;

  rtmsg route{};
  route.rtm_family = AF_INET;
  rtnl::TRouteRows routes;
  if (DumpAll(socket, RTM_GETROUTE, &route, sizeof route, routes, rtnl::ParseRouteReply))
    facts.defaultRouteIfs = DefaultRouteInterfaces(routes);

  ifinfomsg link{};
  link.ifi_family = AF_UNSPEC;
  rtnl::TLinkFlags links;
  // Only index and flags are used, so the kernel is asked to leave out the statistics.
  if (DumpAll(socket, RTM_GETLINK, &link, sizeof link, links, rtnl::ParseLinkStateReply,
              RTEXT_FILTER_SKIP_STATS))
    facts.links = PortableLinkStates(links);

  ifaddrmsg addr{};
  addr.ifa_family = AF_INET;
  TMibIPAddrArray addresses;
  // One entry per address: an interface with two IPv4 addresses appears twice.
  if (DumpAll(socket, RTM_GETADDR, &addr, sizeof addr, addresses, rtnl::ParseAddrReply))
    for (const MIB_IPADDRROW& a : addresses) facts.ipv4Ifs.push_back(a.dwIndex);
  return facts;
}

}  // namespace vorn
