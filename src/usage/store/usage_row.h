// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace vorn::usage {

// One stored period of one interface (a row of minute, hour or day).
struct UsageRow {
  int64_t interfaceId = 0;
  int64_t startUtc = 0;
  int64_t seconds = 0;                // seconds of the period that were read
  uint64_t rxBytes = 0, txBytes = 0;  // gap bytes included
  uint64_t rxPeakKbps = 0, txPeakKbps = 0;
  uint64_t gapRxBytes = 0, gapTxBytes = 0;
};

}  // namespace vorn::usage
