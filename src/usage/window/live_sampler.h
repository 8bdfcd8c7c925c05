// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's own reading of the interface table, once a second while it is
// open, for the last ten minutes of the graph. Counters are 64-bit where the
// reader has them; a new link generation or a counter that fell counts from
// its new value, so nothing is invented.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "interfaces/iphelper.h"
#include "usage/window/graph_model.h"

namespace vorn::usage {

class LiveSampler {
 public:
  // How much each interface keeps.
  static constexpr int64_t kKeepSeconds = 660;
  // A read this late still spreads its bytes over the seconds it covers; a
  // later one leaves a gap.
  static constexpr int64_t kLongestSample = 5;

  // Reads the table at nowUtc (whole seconds) and adds each interface's bytes
  // since the last read. A second read within the same second adds to that
  // second's sample.
  void Sample(int64_t nowUtc);
  // The same from rows read elsewhere (tests, a caller with its own reader).
  void Add(int64_t nowUtc, const MIB_IFROW* rows, std::size_t count);

  // The samples of the interface of that name, ascending.
  std::vector<LiveSample> Samples(const std::string& name) const;

 private:
  struct Link {
    uint32_t generation = 0;
    uint64_t rx = 0, tx = 0;
    int64_t lastUtc = 0;
    std::deque<LiveSample> samples;
  };
  TIfTableReader reader_;
  std::map<std::string, Link> links_;
};

// The interface name a row carries.
std::string RowName(const MIB_IFROW& row);

}  // namespace vorn::usage
