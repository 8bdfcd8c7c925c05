// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's own reading of the interface table, once a second while it is
// open, for the last ten minutes of the graph. Counters are 64-bit where the
// reader has them; a new link generation or a counter that fell counts from
// its new value, so nothing is invented. A link is known by its name and the
// address the recorder stores it under (asked once per link generation), so
// its seconds join the stored minutes of that interface and of no other.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/iphelper.h"
#include "usage/window/graph_model.h"

namespace vorn::usage {

class LiveSampler {
 public:
  // The address a row's link is stored under.
  using Identify = std::function<std::string(const MIB_IFROW& row, std::string_view name)>;
  // The kernel's answer, as the recorder has it (StoredAddress).
  LiveSampler();
  explicit LiveSampler(Identify identify);
  ~LiveSampler();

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

  // The samples of the interface of that name and stored address, ascending.
  std::vector<LiveSample> Samples(const std::string& name, const std::string& mac) const;

 private:
  struct Link {
    uint32_t generation = 0;
    uint64_t rx = 0, tx = 0;
    int64_t lastUtc = 0;
    std::string mac;
    std::deque<LiveSample> samples;
  };
  Identify identify_;
  TIfTableReader reader_;
  std::map<std::string, Link, std::less<>> links_;
};

// The interface name a row carries.
std::string RowName(const MIB_IFROW& row);

}  // namespace vorn::usage
