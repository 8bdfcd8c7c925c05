// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/accounting.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <unordered_map>

#include "interfaces/iphelper.h"
#include "monitor/rate_figures.h"

namespace vorn {

TStatArr AdapterStats;
int32_t SelectedNIC = 0;

namespace {

TReadingClock g_readingClock = nullptr;

int64_t ClockNs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

TReadingTime ReadingTimeNow() {
  if (g_readingClock) return g_readingClock();
  // Monotonic first: the pair never shows a sleep that did not happen.
  const int64_t mono = ClockNs(CLOCK_MONOTONIC);
  return {mono, ClockNs(CLOCK_BOOTTIME)};
}

void SetReadingClockOverride(TReadingClock clock) {
  g_readingClock = clock;
}

namespace {

bool HasWideCounters(const MIB_IFROW& row) {
  return (row.dwCounterFlags & kCounters64) != 0;
}

uint64_t Wide(uint32_t high, uint32_t low) {
  return (uint64_t{high} << 32) | low;
}

// Where the record's next difference starts from.
void TakeReading(TStatRec& rec, const MIB_IFROW& row, const TReadingTime& when) {
  rec.PrevTime = when;
  rec.PrevIn = row.dwInOctets;
  rec.PrevOut = row.dwOutOctets;
  rec.PrevInHigh = row.dwInOctetsHigh;
  rec.PrevOutHigh = row.dwOutOctetsHigh;
  rec.Generation = row.dwLinkGeneration;
  rec.Wide = HasWideCounters(row);
  rec.Missed = 0;
}

void ResetRecord(TStatRec& rec, const MIB_IFROW& row, const TReadingTime& when) {
  rec = TStatRec{};
  rec.IfIndex = row.dwIndex;
  TakeReading(rec, row, when);
}

// The counters go on from the previous reading: the same link behind the
// index, and, where both readings are 64-bit, neither counter fell. A
// 64-bit counter does not wrap, so falling means it started again.
bool SameCounting(const TStatRec& rec, const MIB_IFROW& row) {
  if (row.dwLinkGeneration != rec.Generation) return false;
  if (!rec.Wide || !HasWideCounters(row)) return true;
  return Wide(row.dwInOctetsHigh, row.dwInOctets) >= Wide(rec.PrevInHigh, rec.PrevIn) &&
         Wide(row.dwOutOctetsHigh, row.dwOutOctets) >= Wide(rec.PrevOutHigh, rec.PrevOut);
}

// Bytes since the previous reading: exact from two 64-bit readings, else the
// unsigned 32-bit difference, which a wrap of the low bits leaves exact.
uint64_t Moved(bool wide, uint32_t high, uint32_t low, uint32_t prevHigh, uint32_t prevLow) {
  if (wide) return Wide(high, low) - Wide(prevHigh, prevLow);
  return static_cast<uint32_t>(low - prevLow);
}

// How one reading's difference is counted: one pass's share of it, the
// intervals the average's divisor gains when it is not 0, and whether the
// share may raise the peak.
struct TSpread {
  uint64_t numerator = 1;  // share = moved * numerator / denominator
  uint64_t denominator = 1;
  uint32_t intervals = 1;
  bool peak = true;
};

__extension__ typedef unsigned __int128 u128;

void CountDirection(uint64_t moved, const TSpread& spread, uint32_t& delta, uint64_t& sum,
                    uint32_t& count, uint32_t& peak) {
  const u128 share = static_cast<u128>(moved) * spread.numerator / spread.denominator;
  delta = share > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(share);
  sum += moved;
  if (moved != 0)
    count = count > UINT32_MAX - spread.intervals ? UINT32_MAX : count + spread.intervals;
  if (spread.peak && delta > peak) peak = delta;
}

// Readings that lacked the row count as intervals of their own. A reading
// on time is one interval (or the missed ones and itself), as the figures
// have always been counted; a late one is the per-second rate over the
// time it covers awake, and a sleep in between spreads the bytes over the
// whole time, awake and asleep, for the current figure alone.
TSpread SpreadOf(const TStatRec& rec, const TReadingTime& when) {
  TSpread s;
  s.intervals = rec.Missed == UINT32_MAX ? UINT32_MAX : rec.Missed + 1;
  s.denominator = s.intervals;
  if (when.monotonic == 0 || rec.PrevTime.monotonic == 0) return s;
  const int64_t awake = when.monotonic - rec.PrevTime.monotonic;
  const int64_t slept = (when.boottime - rec.PrevTime.boottime) - awake;
  const bool late = awake > kReadingPeriodNs + kReadingToleranceNs;
  const bool asleep = slept > kReadingToleranceNs;
  if (!late && !asleep) return s;
  const int64_t seconds = (awake + kReadingPeriodNs / 2) / kReadingPeriodNs;
  s.intervals = static_cast<uint32_t>(std::clamp<int64_t>(seconds, 1, UINT32_MAX));
  s.numerator = kReadingPeriodNs;
  s.denominator = static_cast<uint64_t>(std::max<int64_t>(awake, 1)) +
                  static_cast<uint64_t>(asleep ? slept : 0);
  if (!late) s.denominator = std::max<uint64_t>(s.denominator, kReadingPeriodNs);
  s.peak = !asleep;
  return s;
}

void Advance(TStatRec& rec, const MIB_IFROW& row, const TReadingTime& when) {
  if (!SameCounting(rec, row)) {
    // Nothing is known of what moved since the previous reading.
    rec.DeltaIn = 0;
    rec.DeltaOut = 0;
  } else {
    const bool wide = rec.Wide && HasWideCounters(row);
    const TSpread spread = SpreadOf(rec, when);
    CountDirection(Moved(wide, row.dwInOctetsHigh, row.dwInOctets, rec.PrevInHigh, rec.PrevIn),
                   spread, rec.DeltaIn, rec.SumIn, rec.CountIn, rec.PeakIn);
    CountDirection(Moved(wide, row.dwOutOctetsHigh, row.dwOutOctets, rec.PrevOutHigh, rec.PrevOut),
                   spread, rec.DeltaOut, rec.SumOut, rec.CountOut, rec.PeakOut);
  }
  TakeReading(rec, row, when);
}

// The six figures of a row as numbers, in column order 3 to 8; kNoFigure
// stands for "  --  ".
constexpr uint64_t kNoFigure = UINT64_MAX;
constexpr int kFigures = 6;
using TFigures = std::array<uint64_t, kFigures>;

TFigures FiguresOf(const TStatRec& rec) {
  return {RateKbps(rec.DeltaIn),
          RateKbps(rec.PeakIn),
          rec.CountIn == 0 ? kNoFigure : AverageKbps(rec.SumIn, rec.CountIn),
          RateKbps(rec.DeltaOut),
          RateKbps(rec.PeakOut),
          rec.CountOut == 0 ? kNoFigure : AverageKbps(rec.SumOut, rec.CountOut)};
}

// What the update passes last wrote into each figure cell of one display,
// so that a pass formats and writes only the cells whose figure changed.
// An initialisation pass forgets it: its rows' figure cells hold whatever
// they held before, and the next update pass writes all of them.
struct TShownFigures {
  const IAdapterDisplay* display = nullptr;
  std::vector<TFigures> rows;  // index: record; kNotShown where not written yet

  static constexpr TFigures kNotShown = {kNoFigure - 1, kNoFigure - 1, kNoFigure - 1,
                                         kNoFigure - 1, kNoFigure - 1, kNoFigure - 1};

  void Forget(const IAdapterDisplay& on, std::size_t records) {
    display = &on;
    rows.assign(records, kNotShown);
  }
  TFigures& For(const IAdapterDisplay& on, std::size_t record) {
    if (display != &on || rows.size() != AdapterStats.size()) Forget(on, AdapterStats.size());
    return rows[record];
  }
};

TShownFigures g_shown;

// Reused text buffers: a steady pass allocates nothing for its texts.
std::string g_text;

// The decimal text of a figure, or "  --  ", with an optional trailing space.
const std::string& FigureText(uint64_t figure, bool space = false) {
  if (figure == kNoFigure) {
    g_text.assign(kNoAverage);
  } else {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, figure).ptr;
    g_text.assign(digits, end);
  }
  if (space) g_text += ' ';
  return g_text;
}

void WriteFigures(IAdapterDisplay& display, const TFigures& figures, TFigures& shown,
                  int32_t gridRow) {
  for (int f = 0; f < kFigures; ++f) {
    if (figures[f] == shown[f]) continue;
    display.SetCell(colKbpsIn + f, gridRow, FigureText(figures[f]));
    shown[f] = figures[f];
  }
}

// The labels carry the cells' texts with a space after them, an average not
// yet taken "  --  " alone; the texts are made from the same figures as the
// cells rather than read back from the display.
void WriteCompact(IAdapterDisplay& display, const TFigures& figures) {
  enum { kIn = 0, kPeakIn, kAvgIn, kOut, kPeakOut, kAvgOut };
  display.SetLabel(TLabelId::CurrentIn, FigureText(figures[kIn], true));
  display.SetLabel(TLabelId::PeakIn, FigureText(figures[kPeakIn], true));
  display.SetLabel(TLabelId::AvgIn, FigureText(figures[kAvgIn], figures[kAvgIn] != kNoFigure));
  display.SetGaugeMax(TGaugeId::In, static_cast<int32_t>(figures[kPeakIn]));
  display.SetGaugeProgress(TGaugeId::In, static_cast<int32_t>(figures[kIn]));

  display.SetLabel(TLabelId::CurrentOut, FigureText(figures[kOut], true));
  display.SetLabel(TLabelId::PeakOut, FigureText(figures[kPeakOut], true));
  display.SetLabel(TLabelId::AvgOut, FigureText(figures[kAvgOut], figures[kAvgOut] != kNoFigure));
  display.SetGaugeMax(TGaugeId::Out, static_cast<int32_t>(figures[kPeakOut]));
  display.SetGaugeProgress(TGaugeId::Out, static_cast<int32_t>(figures[kOut]));
}

}  // namespace

std::string AdapterName(const MIB_IFROW& row) {
  uint32_t len = row.dwDescrLen;
  if (len <= 1) return {};
  len = len - 1;
  if (len > MAXLEN_IFDESCR) len = MAXLEN_IFDESCR;
  const auto* b = row.bDescr;
  uint32_t first = 0, last = len;
  while (first < last && b[first] <= 32) ++first;
  while (last > first && b[last - 1] <= 32) --last;
  return std::string(reinterpret_cast<const char*>(b + first), last - first);
}

std::unordered_map<uint32_t, uint32_t> LowestAddresses(const TMibIPAddrArray& addresses) {
  std::unordered_map<uint32_t, uint32_t> lowest;
  lowest.reserve(addresses.size());
  for (const auto& a : addresses) lowest.try_emplace(a.dwIndex, a.dwAddr);
  return lowest;
}

std::string LookupAdapterAddressIn(const TMibIPAddrArray& addresses, uint32_t ifIndex) {
  const auto lowest = LowestAddresses(addresses);
  const auto it = lowest.find(ifIndex);
  return it == lowest.end() ? std::string(kAddressNotFound) : FormatIPv4Address(it->second);
}

std::string LookupAdapterAddress(uint32_t ifIndex) {
  return LookupAdapterAddressIn(FetchAddressTable(), ifIndex);
}

void InitAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table) {
  InitAdapterRows(display, table, ReadingTimeNow());
}

void InitAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table,
                     const TReadingTime& when) {
  if (table.empty()) return;
  InitAdapterRows(display, table, when, FetchAddressTable());
}

void InitAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table,
                     const TReadingTime& when, const TMibIPAddrArray& addresses) {
  const auto n = static_cast<int32_t>(table.size());
  if (n == 0) return;
  display.SetRowCount(n + 1);
  AdapterStats.resize(table.size());
  g_shown.Forget(display, AdapterStats.size());

  // One address snapshot serves every row.
  const auto lowest = LowestAddresses(addresses);

  for (int32_t i = 0; i < n; ++i) {
    const MIB_IFROW& row = table[i];
    ResetRecord(AdapterStats[i], row, when);
    display.SetCell(colAdapter, i + 1, AdapterName(row));
    display.SetCell(colMAC, i + 1, FormatPhysAddress(row.bPhysAddr, row.dwPhysAddrLen));
    const auto it = lowest.find(row.dwIndex);
    display.SetCell(
        colIP, i + 1,
        it == lowest.end() ? std::string(kAddressNotFound) : FormatIPv4Address(it->second));
  }
}

void UpdateAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table) {
  UpdateAdapterRows(display, table, ReadingTimeNow());
}

void UpdateAdapterRows(IAdapterDisplay& display, std::span<const MIB_IFROW> table,
                       const TReadingTime& when) {
  // Each record follows its own interface. With an unchanged table row i is
  // record i's row; only when that fails is the table indexed.
  std::unordered_map<uint32_t, const MIB_IFROW*> byIndex;
  for (std::size_t i = 0; i < AdapterStats.size(); ++i) {
    TStatRec& rec = AdapterStats[i];
    const MIB_IFROW* row = nullptr;
    if (i < table.size() && table[i].dwIndex == rec.IfIndex) {
      row = &table[i];
    } else {
      if (byIndex.empty())
        for (const auto& r : table) byIndex.try_emplace(r.dwIndex, &r);
      const auto it = byIndex.find(rec.IfIndex);
      if (it != byIndex.end()) row = it->second;
    }
    if (!row) {
      // Interface gone or the table unreadable: record and grid row stay as
      // they were, and the next difference covers this reading too.
      if (rec.Missed < UINT32_MAX) ++rec.Missed;
      continue;
    }

    Advance(rec, *row, when);
    const auto gridRow = static_cast<int32_t>(i + 1);
    const TFigures figures = FiguresOf(rec);
    WriteFigures(display, figures, g_shown.For(display, i), gridRow);
    if (SelectedNIC == gridRow) WriteCompact(display, figures);
  }
}

void RefreshAdapters(IAdapterDisplay& display, bool initialise) {
  // Kept from pass to pass: its buffer is the table, read in place.
  static TIfTableReader reader;
  const std::span<const MIB_IFROW> table = reader.Fetch();
  const TReadingTime when = ReadingTimeNow();
  if (initialise)
    InitAdapterRows(display, table, when);
  else
    UpdateAdapterRows(display, table, when);
}

void RestartStatistics(IAdapterDisplay& display, const std::function<void()>& beforeUpdate) {
  RefreshAdapters(display, true);
  if (beforeUpdate) beforeUpdate();
  RefreshAdapters(display, false);
}

}  // namespace vorn
