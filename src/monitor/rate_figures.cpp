// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/rate_figures.h"

namespace vorn {

namespace {
__extension__ typedef unsigned __int128 u128;

uint64_t Div1000HalfEven64(uint64_t x) {
  uint64_t q = x / 1000;
  const uint64_t r = x % 1000;
  if (r > 500 || (r == 500 && (q & 1))) ++q;
  return q;
}

// 128 bits keep 8 * b exact for any 64-bit sum. Nearly every value fits 64
// bits, where the division is a multiplication rather than a library call.
uint64_t Div1000HalfEven(u128 x) {
  if (x <= UINT64_MAX) return Div1000HalfEven64(static_cast<uint64_t>(x));
  u128 q = x / 1000;
  const u128 r = x % 1000;
  if (r > 500 || (r == 500 && (q & 1))) ++q;
  return static_cast<uint64_t>(q);
}
}  // namespace

uint64_t RateKbps(uint64_t bytes) {
  return Div1000HalfEven(static_cast<u128>(bytes) * 8);
}

uint64_t AverageKbps(uint64_t sum, uint32_t count) {
  if (sum <= UINT64_MAX / 8) return Div1000HalfEven64(sum * 8 / count);
  return Div1000HalfEven(static_cast<u128>(sum) * 8 / count);
}

std::string RateFigure(uint64_t bytes) {
  return std::to_string(RateKbps(bytes));
}

std::string AverageFigure(uint64_t sum, uint32_t count) {
  return std::to_string(AverageKbps(sum, count));
}

}  // namespace vorn
