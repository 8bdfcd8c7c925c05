// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Byte and rate texts of the usage window.

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::usage {

enum class ByteUnits { SI, Binary };

// Three significant digits in the largest unit that keeps the number at or
// above 1: "0 B", "999 B", "1.00 kB", "12.3 MB", "999 GB", "1.02 TB" (SI,
// 1000s) or "1.00 KiB", "1.50 MiB" (binary, 1024s). Never rounds up into a
// figure of four digits: 999.7 kB reads "1.00 MB".
std::string FormatBytes(uint64_t bytes, ByteUnits units);

// A rate in kbps as VORN counts them (8 bits per byte, 1000 bits a kilobit).
// The rate of bytes moved over seconds; 0 when seconds is not positive.
double RateOf(uint64_t bytes, int64_t seconds);

// A rate text with up to three significant digits: "0 kbps", "850 kbps",
// "1.25 Mbps", "40 Gbps".
std::string FormatRate(double kbps);

// The rate axis: ticks at 0, step, 2 step ... up to top (top = ticks * step),
// step one of 1, 2 or 5 times a power of ten kbps, the smallest such step that
// covers maxKbps in at most maxTicks steps. A flat zero series gets 1 kbps
// steps. Labels name each tick in kbps, Mbps or Gbps, as many decimals as the
// step needs, so no two labels read the same.
struct RateAxis {
  double step = 1;
  int ticks = 1;
  double top() const { return step * ticks; }
  std::vector<std::string> labels;
};
RateAxis MakeRateAxis(double maxKbps, int maxTicks);

}  // namespace vorn::usage
