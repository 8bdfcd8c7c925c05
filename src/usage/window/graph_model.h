// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the graph draws: the points of one range, in and out, from the stored
// tiers and (for the last ten minutes) the seconds the window read itself.
// Two points touch only where one ends as the next starts; anything between
// is a gap and is drawn as one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/window/usage_source.h"

namespace vorn::usage {

enum class GraphRange { TenMinutes, Day, Month, Year };
inline constexpr int kGraphRangeCount = 4;

struct RangeShape {
  int64_t spanSeconds;  // how far back from now
  Tier tier;            // the stored tier it draws
  bool bars;            // one bar per period; else a line per run of points
  const char* name;     // "Last 10 minutes" ...
};
const RangeShape& ShapeOf(GraphRange range);

// One second or more the window read itself: the bytes moved in [start, end).
struct LiveSample {
  int64_t startUtc = 0, endUtc = 0;
  uint64_t rxBytes = 0, txBytes = 0;
};

struct GraphPoint {
  int64_t startUtc = 0, endUtc = 0;
  uint64_t rxBytes = 0, txBytes = 0;  // all bytes of the period, gap bytes included
  double rxKbps = 0, txKbps = 0;      // the average rate over the seconds read
  uint64_t rxPeakKbps = 0, txPeakKbps = 0;
  bool live = false;      // read by the window, not stored
  bool gapBytes = false;  // holds bytes moved while nothing was read
};

struct GraphSeries {
  GraphRange range = GraphRange::TenMinutes;
  int64_t fromUtc = 0, toUtc = 0;
  std::vector<GraphPoint> points;  // ascending, never overlapping
  double maxKbps = 0;              // the highest rate drawn
};

// The end of the stored period that starts at startUtc (a local day for the
// day tier, so DST days are 23 or 25 hours long).
int64_t PeriodEnd(Tier tier, int64_t startUtc);

// The series of a range at nowUtc. stored: the rows of the range's tier from
// at least one period before nowUtc - span (ascending); live: the window's
// own samples (ascending), used by the ten-minute range only. There the
// stored minutes are drawn up to the first live second; a minute that runs
// past it ends there.
GraphSeries BuildSeries(GraphRange range, int64_t nowUtc, const std::vector<StoredRow>& stored,
                        const std::vector<LiveSample>& live);

// The rows BuildSeries needs start at or after this time.
int64_t StoredFrom(GraphRange range, int64_t nowUtc);

// The point under time t, if any (none in a gap).
std::optional<std::size_t> PointAt(const GraphSeries& series, int64_t t);

// The runs of touching points: [first, last] index pairs; a line is drawn
// along each run and never across the gap between two.
std::vector<std::pair<std::size_t, std::size_t>> Runs(const GraphSeries& series);

// Time ticks: round local times inside [from, to) at the first step of the
// range's list that leaves at least minSpacingSeconds between ticks, and a
// text for each ("14:20", "03:00", "12 Dec", "Mar").
struct TimeTick {
  int64_t utc;
  std::string label;
};
std::vector<TimeTick> TimeTicks(GraphRange range, int64_t fromUtc, int64_t toUtc,
                                double minSpacingSeconds);

}  // namespace vorn::usage
