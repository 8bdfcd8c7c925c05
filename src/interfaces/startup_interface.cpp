// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/startup_interface.h"

#include <algorithm>

namespace vorn {

namespace {
std::function<NetworkFacts()> g_source;
}  // namespace

int32_t ChooseStartupRow(const std::vector<uint32_t>& rowIfIndexes, const NetworkFacts& facts) {
  // Grid rows count from 1, which leaves 0 free to mean no row: with rowIfIndexes {7, 3}, index 3
  // gives 1 + 1 = 2 and index 9 gives 0.
  const auto rowOf = [&](uint32_t ifIndex) -> int32_t {
    const auto it = std::find(rowIfIndexes.begin(), rowIfIndexes.end(), ifIndex);
    return it == rowIfIndexes.end() ? 0 : static_cast<int32_t>(it - rowIfIndexes.begin()) + 1;
  };
  for (uint32_t ifIndex : facts.defaultRouteIfs)
    if (const int32_t row = rowOf(ifIndex); row > 0) return row;
  // Walks the rows in grid order, not in the order of facts.links, so the topmost row that
  // qualifies wins. If links or ipv4Ifs is empty, no row qualifies and the answer is 0.
  for (std::size_t i = 0; i < rowIfIndexes.size(); ++i) {
    const uint32_t ifIndex = rowIfIndexes[i];
    const auto link = std::find_if(facts.links.begin(), facts.links.end(),
                                   [&](const LinkState& l) { return l.index == ifIndex; });
    if (link == facts.links.end()) continue;
    if (!(link->flags & kLinkUp) || (link->flags & kLinkLoopback)) continue;
    if (std::find(facts.ipv4Ifs.begin(), facts.ipv4Ifs.end(), ifIndex) == facts.ipv4Ifs.end())
      continue;
    return static_cast<int32_t>(i) + 1;
  }
  return 0;
}

NetworkFacts CurrentNetworkFacts() {
  // An empty std::function tests false; calling it would throw std::bad_function_call.
  return g_source ? g_source() : ReadKernelNetworkFacts();
}

void SetNetworkFactsSource(std::function<NetworkFacts()> source) {
  g_source = std::move(source);
}

}  // namespace vorn
