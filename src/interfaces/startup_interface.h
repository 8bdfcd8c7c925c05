#pragma once

// The interface a first start shows: the one that carries the IPv4 default
// route, else the first that is up, not loopback and has an IPv4 address.

#include <cstdint>
#include <functional>
#include <vector>

#include "interfaces/rtnl_reply.h"

namespace vorn {

// What the choice looks at. A part whose dump failed is left empty.
struct NetworkFacts {
  std::vector<uint32_t> defaultRouteIfs;  // best route first
  rtnl::TLinkStates links;
  std::vector<uint32_t> ipv4Ifs;  // interfaces with an IPv4 address
};

// The interfaces of the IPv4 default routes among rows: main-table unicast
// routes to 0.0.0.0/0 through an interface, not flagged dead; lowest metric
// first, dump order among equals.
std::vector<uint32_t> DefaultRouteInterfaces(const rtnl::TRouteRows& rows);

// The grid row (rowIfIndexes[i] is the interface of row i + 1) of the
// first default route's interface that has a row; else of the first row
// whose link is up, not loopback and has an IPv4 address; else 0.
int32_t ChooseStartupRow(const std::vector<uint32_t>& rowIfIndexes, const NetworkFacts& facts);

// From the kernel: an RTM_GETROUTE, an RTM_GETLINK and an RTM_GETADDR dump
// on one rtnetlink socket, each checked as every reply is.
NetworkFacts ReadKernelNetworkFacts();

// The facts of the source in use: the kernel's unless a test installed a
// function (an empty one goes back to the kernel).
NetworkFacts CurrentNetworkFacts();
void SetNetworkFactsSource(std::function<NetworkFacts()> source);

}  // namespace vorn
