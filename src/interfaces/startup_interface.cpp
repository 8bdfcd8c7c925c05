#include "interfaces/startup_interface.h"

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

#include "interfaces/rtnl_socket.h"

namespace vorn {

namespace {

std::function<NetworkFacts()> g_source;

// An interrupted dump (the table changed while it ran) is taken again.
constexpr int kDumpAttempts = 3;

template <typename Rows, typename Parse>
bool DumpAll(rtnl::RtnlSocket& socket, uint16_t type, const void* header, std::size_t headerLen,
             Rows& rows, Parse parse, uint32_t extMask = 0) {
  for (int i = 0; i < kDumpAttempts; ++i) {
    bool interrupted = false;
    rows.clear();
    const uint32_t status = socket.Dump(
        type, header, headerLen,
        [&](const void* data, std::size_t len, rtnl::ReplyFilter from) {
          return parse(data, len, from, rows);
        },
        &interrupted, extMask);
    if (status == NO_ERROR) return true;
    if (!interrupted) break;
  }
  rows.clear();
  return false;
}

}  // namespace

std::vector<uint32_t> DefaultRouteInterfaces(const rtnl::TRouteRows& rows) {
  std::vector<const rtnl::RouteRow*> found;
  for (const rtnl::RouteRow& r : rows)
    if (r.table == RT_TABLE_MAIN && r.dstLen == 0 && r.type == RTN_UNICAST && r.oif != 0 &&
        !(r.flags & RTNH_F_DEAD))
      found.push_back(&r);
  std::stable_sort(
      found.begin(), found.end(),
      [](const rtnl::RouteRow* a, const rtnl::RouteRow* b) { return a->priority < b->priority; });
  std::vector<uint32_t> ifs;
  for (const rtnl::RouteRow* r : found) ifs.push_back(r->oif);
  return ifs;
}

int32_t ChooseStartupRow(const std::vector<uint32_t>& rowIfIndexes, const NetworkFacts& facts) {
  const auto rowOf = [&](uint32_t ifIndex) -> int32_t {
    const auto it = std::find(rowIfIndexes.begin(), rowIfIndexes.end(), ifIndex);
    return it == rowIfIndexes.end() ? 0 : static_cast<int32_t>(it - rowIfIndexes.begin()) + 1;
  };
  for (uint32_t ifIndex : facts.defaultRouteIfs)
    if (const int32_t row = rowOf(ifIndex); row > 0) return row;
  for (std::size_t i = 0; i < rowIfIndexes.size(); ++i) {
    const uint32_t ifIndex = rowIfIndexes[i];
    const auto link = std::find_if(facts.links.begin(), facts.links.end(),
                                   [&](const rtnl::LinkState& l) { return l.index == ifIndex; });
    if (link == facts.links.end()) continue;
    if (!(link->flags & IFF_UP) || (link->flags & IFF_LOOPBACK)) continue;
    if (std::find(facts.ipv4Ifs.begin(), facts.ipv4Ifs.end(), ifIndex) == facts.ipv4Ifs.end())
      continue;
    return static_cast<int32_t>(i) + 1;
  }
  return 0;
}

NetworkFacts ReadKernelNetworkFacts() {
  NetworkFacts facts;
  rtnl::RtnlSocket socket;

  rtmsg route{};
  route.rtm_family = AF_INET;
  rtnl::TRouteRows routes;
  if (DumpAll(socket, RTM_GETROUTE, &route, sizeof route, routes, rtnl::ParseRouteReply))
    facts.defaultRouteIfs = DefaultRouteInterfaces(routes);

  ifinfomsg link{};
  link.ifi_family = AF_UNSPEC;
  DumpAll(socket, RTM_GETLINK, &link, sizeof link, facts.links, rtnl::ParseLinkStateReply,
          RTEXT_FILTER_SKIP_STATS);

  ifaddrmsg addr{};
  addr.ifa_family = AF_INET;
  TMibIPAddrArray addresses;
  if (DumpAll(socket, RTM_GETADDR, &addr, sizeof addr, addresses, rtnl::ParseAddrReply))
    for (const MIB_IPADDRROW& a : addresses) facts.ipv4Ifs.push_back(a.dwIndex);
  return facts;
}

NetworkFacts CurrentNetworkFacts() {
  return g_source ? g_source() : ReadKernelNetworkFacts();
}

void SetNetworkFactsSource(std::function<NetworkFacts()> source) {
  g_source = std::move(source);
}

}  // namespace vorn
