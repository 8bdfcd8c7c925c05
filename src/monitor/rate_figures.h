// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

// kbps of one pass's byte count: 8 * bytes / 1000, rounded half-even.
uint64_t RateKbps(uint64_t bytes);

// Average kbps over the passes that moved data: floor(8 * sum / count) first,
// then / 1000 rounded half-even. count must be > 0.
uint64_t AverageKbps(uint64_t sum, uint32_t count);

std::string RateFigure(uint64_t bytes);
std::string AverageFigure(uint64_t sum, uint32_t count);

}  // namespace vorn
