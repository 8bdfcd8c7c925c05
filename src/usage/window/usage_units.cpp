// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/usage_units.h"

#include <cmath>
#include <cstdio>

namespace vorn::usage {

namespace {

// "%.*f" with the decimals that leave three significant digits of v (1 <= v < 1000).
std::string ThreeDigits(double v) {
  const int decimals = v < 10 ? 2 : v < 100 ? 1 : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Rounded to three significant digits, as ThreeDigits would print it.
double Rounded3(double v) {
  const double scale = v < 10 ? 100 : v < 100 ? 10 : 1;
  return std::round(v * scale) / scale;
}

}  // namespace

std::string FormatBytes(uint64_t bytes, ByteUnits units) {
  static const char* const si[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  static const char* const bin[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  const double base = units == ByteUnits::SI ? 1000.0 : 1024.0;
  const char* const* names = units == ByteUnits::SI ? si : bin;
  // Counts below one unit step print exactly, without rounding or decimals.
  if (static_cast<double>(bytes) < base) return std::to_string(bytes) + " B";
  double v = static_cast<double>(bytes);
  int unit = 0;
  // The rounded test moves up early, so no four-digit number is printed: 999,600 bytes is 999.6
  // kB, which would round to 1000, and becomes 1.00 MB. In binary units 1000 KiB likewise reads
  // 0.98 MiB.
  while (unit < 6 && (v >= base || Rounded3(v) >= 1000)) {
    v /= base;
    ++unit;
  }
  return ThreeDigits(v) + " " + names[unit];
}

double RateOf(uint64_t bytes, int64_t seconds) {
  // An empty period has no rate; this also keeps the division below from a zero divisor.
  if (seconds <= 0) return 0;
  // Bytes to kilobits, then per second: 1500 bytes in 2 s are 12 kbit, so 6 kbps.
  return static_cast<double>(bytes) * 8.0 / 1000.0 / static_cast<double>(seconds);
}

std::string FormatRate(double kbps) {
  if (kbps < 0.5) return "0 kbps";
  // Tested after rounding, so 999.7 reads "1 Mbps" and not "1000 kbps".
  if (Rounded3(kbps) < 1000)
    return std::to_string(static_cast<long long>(std::llround(kbps))) + " kbps";
  double v = kbps / 1000;
  const char* unit = "Mbps";
  if (Rounded3(v) >= 1000) {
    v /= 1000;
    unit = "Gbps";
  }
  std::string t = ThreeDigits(v);
  // "1.50" reads "1.5", "2.00" reads "2": a rate label is no measurement.
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    // The loop stops at the dot at the latest, so "2.00" is "2." by then.
    if (t.back() == '.') t.pop_back();
  }
  return t + " " + unit;
}

RateAxis MakeRateAxis(double maxKbps, int maxTicks) {
  RateAxis axis;
  if (maxTicks < 1) maxTicks = 1;
  // Written as a negation so that NaN also becomes 0.
  if (!(maxKbps > 0)) maxKbps = 0;
  double step = 1;
  for (;;) {
    bool found = false;
    for (const double m : {1.0, 2.0, 5.0}) {
      // Takes the smallest step of 1, 2 or 5 times a power of ten that covers the maximum: for 730
      // kbps and 5 ticks, 100 reaches only 500, so 200 is taken.
      if (m * step * maxTicks >= maxKbps) {
        step *= m;
        found = true;
        break;
      }
    }
    if (found) break;
    step *= 10;
  }
  axis.step = step;
  // Only as many steps as needed: 730 / 200 gives 4, a top of 800. The 1e-9 keeps a floating-point
  // residue from adding a step, and an idle graph still gets one.
  axis.ticks = std::max(1, static_cast<int>(std::ceil(maxKbps / step - 1e-9)));
  if (axis.ticks > maxTicks) axis.ticks = maxTicks;
  // Decimals: the step in the unit of the top label decides them for all.
  const double top = step * axis.ticks;
  const double div = top >= 1e6 ? 1e6 : top >= 1e3 ? 1e3 : 1;
  const char* unit = div == 1e6 ? "Gbps" : div == 1e3 ? "Mbps" : "kbps";
  const double stepInUnit = step / div;
  int decimals = 0;
  // Adds decimals until the step prints exactly: 500 kbps under a 1500 top is 0.5 Mbps, so one.
  while (decimals < 6 && std::fabs(stepInUnit * std::pow(10, decimals) -
                                   std::round(stepInUnit * std::pow(10, decimals))) > 1e-9)
    ++decimals;
  // Both ends are labelled, so there is one label more than ticks.
  for (int i = 0; i <= axis.ticks; ++i) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, i * step / div, unit);
    axis.labels.emplace_back(text);
  }
  return axis;
}

}  // namespace vorn::usage
