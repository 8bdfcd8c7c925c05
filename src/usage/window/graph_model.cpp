// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/graph_model.h"

#include <algorithm>
#include <ctime>

#include "usage/window/usage_periods.h"
#include "usage/window/usage_units.h"

namespace vorn::usage {

namespace {

// ShapeOf indexes this table with the enumerator's numeric value, so the rows must stay in the
// order of GraphRange.
constexpr RangeShape kShapes[kGraphRangeCount] = {
    {600, Tier::Minute, false, "Last 10 minutes"},
    {86400, Tier::Minute, false, "Last 24 hours"},
    {30 * 86400, Tier::Hour, false, "Last 30 days"},
    {365 * 86400, Tier::Day, true, "Last 12 months"},
};

GraphPoint FromStored(const StoredRow& r, Tier tier) {
  GraphPoint p;
  p.startUtc = r.startUtc;
  p.endUtc = PeriodEnd(tier, r.startUtc);
  p.rxBytes = r.rxBytes;
  p.txBytes = r.txBytes;
  // Bytes moved while nothing was read have no rate of their own: the rate
  // is that of the bytes read over the seconds read.
  const uint64_t readRx = r.rxBytes - std::min(r.gapRxBytes, r.rxBytes);
  // The min keeps the unsigned subtraction from wrapping: 100 bytes with 120 gap bytes leave 0,
  // not a huge number.
  const uint64_t readTx = r.txBytes - std::min(r.gapTxBytes, r.txBytes);
  p.rxKbps = RateOf(readRx, r.seconds);
  p.txKbps = RateOf(readTx, r.seconds);
  p.rxPeakKbps = r.rxPeakKbps;
  p.txPeakKbps = r.txPeakKbps;
  p.gapBytes = r.gapRxBytes != 0 || r.gapTxBytes != 0;
  return p;
}

GraphPoint FromLive(const LiveSample& s) {
  GraphPoint p;
  p.startUtc = s.startUtc;
  p.endUtc = s.endUtc;
  p.rxBytes = s.rxBytes;
  p.txBytes = s.txBytes;
  const int64_t secs = s.endUtc - s.startUtc;
  p.rxKbps = RateOf(s.rxBytes, secs);
  p.txKbps = RateOf(s.txBytes, secs);
  // A second's rate is its peak; a longer sample (a late read) makes none.
  p.rxPeakKbps = secs == 1 ? static_cast<uint64_t>(p.rxKbps + 0.5) : 0;
  p.txPeakKbps = secs == 1 ? static_cast<uint64_t>(p.txKbps + 0.5) : 0;
  p.live = true;
  return p;
}

std::tm LocalOf(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

std::string Strf(const char* format, int64_t t) {
  const std::tm tm = LocalOf(t);
  char text[64];
  // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so the buffer
  // must not be read then.
  if (std::strftime(text, sizeof text, format, &tm) == 0) return {};
  return text;
}

// Rounds up to a multiple of m, leaving exact multiples alone: 125 with m 60 gives 180, 120 stays
// 120. The second modulo keeps the remainder non-negative for times before 1970.
int64_t CeilTo(int64_t t, int64_t m) {
  const int64_t r = ((t % m) + m) % m;
  return r == 0 ? t : t + (m - r);
}

}  // namespace

const RangeShape& ShapeOf(GraphRange range) {
  return kShapes[static_cast<int>(range)];
}

int64_t PeriodEnd(Tier tier, int64_t startUtc) {
  // A local day lasts 23 or 25 hours when the clocks change, so its end comes from the calendar
  // and not from a fixed length.
  if (tier == Tier::Day) return LocalDayStart(startUtc, 1);
  return startUtc + NominalSeconds(tier);
}

// Asking for too much is harmless, as BuildSeries drops rows that end at or before the left edge.
int64_t StoredFrom(GraphRange range, int64_t nowUtc) {
  const RangeShape& shape = ShapeOf(range);
  // One period before the left edge, so a period that the edge cuts is drawn.
  return nowUtc - shape.spanSeconds - NominalSeconds(shape.tier) - 3600;
}

// Both inputs must ascend by start. The points then come out ascending and without overlap, which
// the binary search in PointAt and the neighbour test in Runs depend on.
GraphSeries BuildSeries(GraphRange range, int64_t nowUtc, const std::vector<StoredRow>& stored,
                        const std::vector<LiveSample>& live) {
  const RangeShape& shape = ShapeOf(range);
  GraphSeries s;
  s.range = range;
  s.toUtc = nowUtc;
  s.fromUtc = nowUtc - shape.spanSeconds;
  const bool joinLive = range == GraphRange::TenMinutes && !live.empty();
  // Without live samples the limit lies beyond every row, so the two tests against it below never
  // cut anything.
  const int64_t liveFrom = joinLive ? live.front().startUtc : INT64_MAX;
  for (const StoredRow& r : stored) {
    GraphPoint p = FromStored(r, shape.tier);
    if (p.endUtc <= s.fromUtc || p.startUtc >= s.toUtc) continue;
    if (p.startUtc >= liveFrom) break;
    // A stored minute 600-660 met by a first live sample at 630 ends at 630. Untrimmed, it would
    // make the overlap test below drop that sample. Its bytes and rates stay those of the whole
    // minute.
    if (p.endUtc > liveFrom) p.endUtc = liveFrom;
    if (!s.points.empty() && p.startUtc < s.points.back().endUtc) continue;  // never overlap
    s.points.push_back(p);
  }
  if (joinLive)
    for (const LiveSample& l : live) {
      if (l.endUtc <= s.fromUtc || l.startUtc >= s.toUtc || l.endUtc <= l.startUtc) continue;
      if (!s.points.empty() && l.startUtc < s.points.back().endUtc) continue;
      s.points.push_back(FromLive(l));
    }
  for (const GraphPoint& p : s.points) s.maxKbps = std::max({s.maxKbps, p.rxKbps, p.txKbps});
  return s;
}

// Only the last point starting at or before t can hold it. Ends are exclusive: with points 0-60
// and 120-180, t 60 gives nullopt and t 130 gives index 1.
std::optional<std::size_t> PointAt(const GraphSeries& series, int64_t t) {
  const auto& pts = series.points;
  const auto it = std::upper_bound(pts.begin(), pts.end(), t,
                                   [](int64_t v, const GraphPoint& p) { return v < p.startUtc; });
  if (it == pts.begin()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(it - pts.begin()) - 1;
  if (t >= pts[i].endUtc) return std::nullopt;
  return i;
}

// Pairs hold the first and last index, both inclusive. Points 0-60, 60-120 and 180-240 give (0,1)
// and (2,2).
std::vector<std::pair<std::size_t, std::size_t>> Runs(const GraphSeries& series) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  const auto& pts = series.points;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (runs.empty() || pts[i - 1].endUtc != pts[i].startUtc)
      runs.emplace_back(i, i);
    else
      runs.back().second = i;
  }
  return runs;
}

std::vector<TimeTick> TimeTicks(GraphRange range, int64_t fromUtc, int64_t toUtc,
                                double minSpacingSeconds) {
  std::vector<TimeTick> ticks;
  switch (range) {
    case GraphRange::TenMinutes: {
      int64_t step = 60;
      // The assignment inside the test keeps the chosen step after the break: a spacing of 90
      // picks 120, so even minutes get ticks. If no step is wide enough, the last and coarsest
      // stays.
      for (const int64_t m : {1, 2, 5, 10})
        if ((step = m * 60) >= minSpacingSeconds) break;
      for (int64_t t = CeilTo(fromUtc, 60); t < toUtc; t += 60)
        if (LocalOf(t).tm_min % (step / 60) == 0) ticks.push_back({t, Strf("%H:%M", t)});
      break;
    }
    case GraphRange::Day: {
      int hours = 1;
      for (const int h : {1, 2, 3, 4, 6, 12})
        if ((hours = h) * 3600 >= minSpacingSeconds) break;
      // Quarter-hour steps also meet the full local hours of zones offset by 30 or 45 minutes.
      for (int64_t t = CeilTo(fromUtc, 900); t < toUtc; t += 900) {
        const std::tm tm = LocalOf(t);
        if (tm.tm_min == 0 && tm.tm_hour % hours == 0) ticks.push_back({t, Strf("%H:%M", t)});
      }
      break;
    }
    case GraphRange::Month: {
      int days = 1;
      for (const int d : {1, 2, 5, 7, 15})
        if ((days = d) * 86400 >= minSpacingSeconds) break;
      int64_t t = LocalDayStart(fromUtc);
      if (t < fromUtc) t = LocalDayStart(fromUtc, 1);
      for (; t < toUtc; t = LocalDayStart(t, 1)) {
        // With a step of 5 the ticks fall on 1, 6, 11, 16, 21 and 26; day 31 is left out because
        // 31 + 5 exceeds 32.
        const int day = LocalOf(t).tm_mday;
        // No tick so close to the next month's first that their texts meet.
        if ((day - 1) % days == 0 && day + days <= 32) ticks.push_back({t, Strf("%d %b", t)});
      }
      break;
    }
    case GraphRange::Year: {
      int months = 1;
      for (const int m : {1, 2, 3, 6})
        if ((months = m) * 30.4 * 86400 >= minSpacingSeconds) break;
      const std::tm from = LocalOf(fromUtc);
      for (int i = 0; i <= 13; ++i) {
        std::tm tm{};
        tm.tm_year = from.tm_year;
        tm.tm_mon = from.tm_mon + i;
        tm.tm_mday = 1;
        tm.tm_isdst = -1;
        // mktime carries a month above 11 into the next year and rewrites tm, so the tests below
        // see the real calendar month.
        const int64_t t = static_cast<int64_t>(std::mktime(&tm));
        if (t < fromUtc) continue;
        if (t >= toUtc) break;
        if (tm.tm_mon % months != 0) continue;
        ticks.push_back({t, Strf(tm.tm_mon == 0 ? "%Y" : "%b", t)});
      }
      break;
    }
  }
  return ticks;
}

}  // namespace vorn::usage
