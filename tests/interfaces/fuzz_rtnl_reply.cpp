// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as one received datagram of each dump.
// The parsers must answer without reading past the bytes, whatever they hold.

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "interfaces/linux/rtnl_reply.h"
#include "interfaces/linux/rtnl_rows.h"
#include "interfaces/table_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Exact-size heap copy so ASan sees any read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  const void* p = bytes.empty() ? nullptr : bytes.data();

  // Take the sender from the first header, if any, so the fuzzer gets past
  // the sequence and port checks; also run once with a filter that rejects.
  vorn::rtnl::ReplyFilter from{};
  if (size >= sizeof(nlmsghdr)) {
    nlmsghdr h;
    std::memcpy(&h, data, sizeof h);
    from = {h.nlmsg_seq, h.nlmsg_pid};
  }
  for (const auto filter : {from, vorn::rtnl::ReplyFilter{1, 2}}) {
    vorn::TMIBIfArray links;
    vorn::rtnl::ParseLinkReply(p, size, filter, links);
    vorn::TMibIPAddrArray addresses;
    vorn::rtnl::ParseAddrReply(p, size, filter, addresses);
    vorn::OrderAddressRows(addresses);
    uint32_t count = 0;
    vorn::rtnl::ParseStatsCountReply(p, size, filter, count);
    vorn::rtnl::TLinkCounters counters;
    if (vorn::rtnl::ParseStatsReply(p, size, filter, counters) == vorn::rtnl::DumpStep::Failed)
      vorn::rtnl::RequestRefused(p, size, filter);
    vorn::rtnl::SortCounters(counters);
    vorn::rtnl::MergeCounters(links, counters);
    vorn::rtnl::TRouteRows routes;
    vorn::rtnl::ParseRouteReply(p, size, filter, routes);
    vorn::rtnl::TLinkFlags states;
    vorn::rtnl::ParseLinkStateReply(p, size, filter, states);
  }
  // And at an odd address, which takes the aligned-copy path.
  if (size > 0) {
    std::vector<uint8_t> odd(size + 1);
    std::memcpy(odd.data() + 1, data, size);
    vorn::TMIBIfArray links;
    vorn::rtnl::ParseLinkReply(odd.data() + 1, size, from, links);
  }
  return 0;
}
