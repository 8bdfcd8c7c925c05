// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The interface a first start shows: the one that carries the IPv4 default
// route, else the first that is up, not loopback and has an IPv4 address.

#include <cstdint>
#include <functional>
#include <vector>

namespace vorn {

// The state of one link in bits of its own, which each platform's reader
// maps its flags to.
inline constexpr uint32_t kLinkUp = 1u << 0;
inline constexpr uint32_t kLinkLoopback = 1u << 1;
struct LinkState {
  uint32_t index = 0;
  uint32_t flags = 0;  // kLinkUp, kLinkLoopback
};
using TLinkStates = std::vector<LinkState>;

// What the choice looks at. A part whose dump failed is left empty.
struct NetworkFacts {
  std::vector<uint32_t> defaultRouteIfs;  // best route first
  TLinkStates links;
  std::vector<uint32_t> ipv4Ifs;  // interfaces with an IPv4 address
};

// The grid row (rowIfIndexes[i] is the interface of row i + 1) of the
// first default route's interface that has a row; else of the first row
// whose link is up, not loopback and has an IPv4 address; else 0.
int32_t ChooseStartupRow(const std::vector<uint32_t>& rowIfIndexes, const NetworkFacts& facts);

// The kernel's facts, read by the platform folder (linux/network_facts.cpp).
NetworkFacts ReadKernelNetworkFacts();

// The facts of the source in use: the kernel's unless a test installed a
// function (an empty one goes back to the kernel).
NetworkFacts CurrentNetworkFacts();
void SetNetworkFactsSource(std::function<NetworkFacts()> source);

}  // namespace vorn
