// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/recorder/minute_accumulator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "monitor/rate_figures.h"

namespace vorn::usage {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int64_t MinuteOfMs(int64_t ms) {
  return FloorDiv(ms, 60000) * 60;
}

std::string_view RowName(const MIB_IFROW& row) {
  uint32_t len = row.dwDescrLen > 0 ? row.dwDescrLen - 1 : 0;
  len = std::min<uint32_t>(len, MAXLEN_IFDESCR);
  const auto* b = reinterpret_cast<const char*>(row.bDescr);
  return {b, static_cast<std::size_t>(std::find(b, b + len, '\0') - b)};
}

// Whether the row holds exactly name and its terminating NUL: what RowName
// would give, without looking for the NUL (a stored name holds none).
bool SameName(const MIB_IFROW& row, const std::string& name) {
  return row.dwDescrLen == name.size() + 1 && name.size() < MAXLEN_IFDESCR &&
         std::memcmp(row.bDescr, name.data(), name.size()) == 0;
}

bool Wide(const MIB_IFROW& row) {
  return (row.dwCounterFlags & kCounters64) != 0;
}
uint64_t RowRx(const MIB_IFROW& row) {
  return Wide(row) ? (uint64_t{row.dwInOctetsHigh} << 32) | row.dwInOctets : row.dwInOctets;
}
uint64_t RowTx(const MIB_IFROW& row) {
  return Wide(row) ? (uint64_t{row.dwOutOctetsHigh} << 32) | row.dwOutOctets : row.dwOutOctets;
}

// bytes * part / whole without overflow for any 64-bit bytes.
uint64_t Portion(uint64_t bytes, int64_t part, int64_t whole) {
  __extension__ typedef unsigned __int128 u128;
  return static_cast<uint64_t>(static_cast<u128>(bytes) * static_cast<uint64_t>(part) /
                               static_cast<uint64_t>(whole));
}

}  // namespace

MinuteAccumulator::MinuteAccumulator(std::string bootId, StoredState stored, Describe describe,
                                     Resolve resolve)
    : bootId_(std::move(bootId)),
      stored_(std::move(stored)),
      describe_(std::move(describe)),
      resolve_(std::move(resolve)) {}

MinuteAccumulator::Link* MinuteAccumulator::Find(uint32_t index, std::size_t& hint) {
  // The kernel lists the links by index, as links_ holds them: row i is
  // nearly always link i, the one after the last found.
  if (hint < links_.size() && links_[hint].index == index) return &links_[hint++];
  Link* link = Find(index);
  if (link) hint = static_cast<std::size_t>(link - links_.data()) + 1;
  return link;
}

MinuteAccumulator::Link* MinuteAccumulator::Find(uint32_t index) {
  auto it = std::lower_bound(links_.begin(), links_.end(), index,
                             [](const Link& l, uint32_t i) { return l.index < i; });
  return it != links_.end() && it->index == index ? &*it : nullptr;
}

MinuteAccumulator::Link& MinuteAccumulator::Adopt(const MIB_IFROW& row, std::string_view name,
                                                  int64_t minuteUtc) {
  LinkFacts facts = describe_(row, name);
  inUse_.clear();
  for (const Link& l : links_)
    if (l.present && l.index != row.dwIndex) inUse_.push_back(l.id);
  const std::string nameText(name);
  const int64_t id = resolve_(nameText, facts.mac, facts.kind, minuteUtc, inUse_);
  Link fresh;
  fresh.index = row.dwIndex;
  fresh.generation = row.dwLinkGeneration;
  fresh.id = id;
  fresh.rx = RowRx(row);
  fresh.tx = RowTx(row);
  fresh.present = true;
  fresh.speedMbps = facts.speedMbps;
  fresh.name = nameText;
  fresh.mac = std::move(facts.mac);
  fresh.kind = std::move(facts.kind);
  auto it = std::lower_bound(links_.begin(), links_.end(), row.dwIndex,
                             [](const Link& l, uint32_t i) { return l.index < i; });
  if (it != links_.end() && it->index == row.dwIndex) {
    // Another link behind the index: what the old one moved this minute
    // is its own, written now under its id.
    Emit(*it, openMinute_, it->open);
    departed_.push_back({it->id, it->index, it->rx, it->tx, FloorDiv(last_.wallMs, 1000)});
    *it = std::move(fresh);
    return *it;
  }
  return *links_.insert(it, std::move(fresh));
}

void MinuteAccumulator::Rename(Link& link, std::string_view name) {
  inUse_.clear();
  for (const Link& l : links_)
    if (l.present && &l != &link) inUse_.push_back(l.id);
  link.name.assign(name);
  const int64_t id = resolve_(link.name, link.mac, link.kind, openMinute_, inUse_);
  if (id == link.id) return;
  Emit(link, openMinute_, link.open);
  link.open = {};
  link.id = id;
}

void MinuteAccumulator::Emit(const Link& link, int64_t minuteUtc, const Bucket& b) {
  if (b.rx == 0 && b.tx == 0) return;
  UsageRow r;
  r.interfaceId = link.id;
  r.startUtc = minuteUtc;
  r.seconds = std::min<int64_t>(60, (b.readMs + 500) / 1000);
  r.rxBytes = b.rx;
  r.txBytes = b.tx;
  r.rxPeakKbps = b.rxPeak;
  r.txPeakKbps = b.txPeak;
  r.gapRxBytes = b.gapRx;
  r.gapTxBytes = b.gapTx;
  pending_.push_back(r);
}

void MinuteAccumulator::Spread(Link& link, uint64_t rx, uint64_t tx, int64_t endMs, int64_t spanMs,
                               Share share, int64_t newOpen) {
  if (rx == 0 && tx == 0 && share == Share::Gap) return;
  const int64_t startMs = endMs - spanMs;
  if (MinuteOfMs(startMs) == MinuteOfMs(endMs - 1)) {
    // Nearly every pass: one minute holds the whole span, no portions.
    const int64_t m = MinuteOfMs(startMs);
    Bucket* b = m == openMinute_ ? &link.open : m == newOpen ? &link.next : nullptr;
    if (b) {
      b->rx += rx;
      b->tx += tx;
      b->epochRx += rx;
      b->epochTx += tx;
      if (share == Share::Gap) {
        b->gapRx += rx;
        b->gapTx += tx;
      } else {
        b->readMs += spanMs;
      }
      return;
    }
  }
  uint64_t doneRx = 0, doneTx = 0;
  int64_t covered = 0;
  // Minute by minute from the first the span touches; the shares are the
  // running portions, so they add up to the bytes exactly.
  for (int64_t m = MinuteOfMs(startMs); m * 1000 < endMs; m += 60) {
    const int64_t from = std::max(startMs, m * 1000);
    const int64_t to = std::min(endMs, (m + 60) * 1000);
    covered += to - from;
    const uint64_t upRx = Portion(rx, covered, spanMs), upTx = Portion(tx, covered, spanMs);
    const uint64_t partRx = upRx - doneRx, partTx = upTx - doneTx;
    doneRx = upRx;
    doneTx = upTx;
    Bucket* b = m == openMinute_ ? &link.open : m == newOpen ? &link.next : nullptr;
    Bucket piece;
    Bucket& into = b ? *b : piece;
    into.rx += partRx;
    into.tx += partTx;
    if (share == Share::Gap) {
      into.gapRx += partRx;
      into.gapTx += partTx;
    } else {
      into.readMs += to - from;
    }
    if (b) {
      into.epochRx += partRx;
      into.epochTx += partTx;
    } else {
      Emit(link, m, piece);
    }
  }
}

void MinuteAccumulator::CloseMinute(int64_t minuteUtc) {
  for (Link& l : links_) {
    Emit(l, minuteUtc, l.open);
    l.open = l.next;
    l.next = {};
    // A link gone: its last counters are stored with the minutes, so a
    // restart never counts its bytes again should it come back.
    if (!l.present) departed_.push_back({l.id, l.index, l.rx, l.tx, FloorDiv(last_.wallMs, 1000)});
  }
  std::erase_if(links_, [](const Link& l) { return !l.present; });
  minuteClosed_ = true;
}

void MinuteAccumulator::CloseOpenMinute() {
  if (!started_) return;
  CloseMinute(openMinute_);
}

void MinuteAccumulator::First(std::span<const MIB_IFROW> rows, const PassClock& clock) {
  started_ = true;
  last_ = clock;
  timeMs_ = clock.wallMs;
  // The wall clock behind what is stored already (set back while the
  // recorder was off): carry on after the stored minutes instead.
  if (stored_.lastMinuteUtc && timeMs_ < *stored_.lastMinuteUtc * 1000)
    timeMs_ = (*stored_.lastMinuteUtc + 60) * 1000 + 1;
  openMinute_ = MinuteOfMs(timeMs_ - 1);
  const bool sameBoot = stored_.bootId && *stored_.bootId == bootId_;
  const bool newBoot = stored_.bootId && *stored_.bootId != bootId_;
  for (const MIB_IFROW& row : rows) {
    const std::string_view name = RowName(row);
    if (Find(row.dwIndex)) continue;  // an index twice: the first row holds
    Link& link = Adopt(row, name, openMinute_);
    if (sameBoot) {
      // Moved while the recorder was off, read now: at the restart minute,
      // as gap bytes (never a peak), if the counters are the stored link's.
      for (const CounterRow& c : stored_.counters) {
        if (c.interfaceId != link.id) continue;
        if (c.ifindex == link.index && link.rx >= c.rxBytes && link.tx >= c.txBytes)
          Spread(link, link.rx - c.rxBytes, link.tx - c.txBytes, timeMs_, 1, Share::Gap,
                 openMinute_);
        break;
      }
    } else if (newBoot && clock.bootMs > 0) {
      // Counters started at zero at boot: all of them moved since, over the
      // time since boot, no faster than the link can carry.
      uint64_t rx = link.rx, tx = link.tx;
      if (link.speedMbps > 0) {
        const uint64_t cap = Portion(link.speedMbps * 125000, clock.bootMs, 1000);
        rx = std::min(rx, cap);
        tx = std::min(tx, cap);
      }
      // What the cap left out is not counted later either: the stored
      // counters are the current ones less the open minute's share.
      Spread(link, rx, tx, timeMs_, clock.bootMs, Share::Gap, openMinute_);
    }
  }
  minuteClosed_ = true;  // the starting point is written at once
}

void MinuteAccumulator::Pass(std::span<const MIB_IFROW> rows, const PassClock& clock) {
  if (!started_) {
    First(rows, clock);
    return;
  }
  const int64_t dtMono = clock.monoMs - last_.monoMs;
  int64_t dtBoot = clock.bootMs - last_.bootMs;
  if (dtBoot < dtMono) dtBoot = dtMono;
  const int64_t spanMs = std::max<int64_t>(dtBoot, 1);
  const bool asleep = dtBoot - dtMono > kSleepMs;
  const bool onTime = !asleep && dtMono <= kLatePassMs;
  last_ = clock;
  // The recorder's time runs on with the boot-time clock when the wall
  // clock goes back, so no stored minute is written again.
  timeMs_ = std::max(clock.wallMs, timeMs_ + spanMs);
  const int64_t newOpen = MinuteOfMs(timeMs_ - 1);
  // Nearly every pass reads bytes of one minute, the open or the next one:
  // then every link's bytes go whole into that bucket.
  const int64_t spanMinute = MinuteOfMs(timeMs_ - spanMs);
  const bool oneBucket = !asleep && spanMinute == newOpen;
  const bool inOpen = spanMinute == openMinute_;

  for (Link& l : links_) l.present = false;
  std::size_t hint = 0;
  for (const MIB_IFROW& row : rows) {
    Link* link = Find(row.dwIndex, hint);
    if (link && link->present) continue;  // an index twice: the first row holds
    if (!link || link->generation != row.dwLinkGeneration) {
      // A link not read before (new, re-created, moved in): it counts from
      // the counters it has now.
      Adopt(row, RowName(row), newOpen);
      continue;
    }
    link->present = true;
    if (!SameName(row, link->name)) {
      if (const std::string_view name = RowName(row); name != link->name) Rename(*link, name);
    }
    const uint64_t rx = RowRx(row), tx = RowTx(row);
    uint64_t drx, dtx;
    if (!Wide(row)) {
      drx = (rx - link->rx) & 0xffffffffu;
      dtx = (tx - link->tx) & 0xffffffffu;
    } else if (rx < link->rx || tx < link->tx) {
      // A 64-bit counter that fell started again: it counts from its new
      // value, nothing is guessed for the moment between.
      link->rx = rx;
      link->tx = tx;
      link->open.epochRx = link->open.epochTx = 0;
      continue;
    } else {
      drx = rx - link->rx;
      dtx = tx - link->tx;
    }
    link->rx = rx;
    link->tx = tx;
    if (oneBucket) {
      // Spread's own first case, decided once for the whole pass.
      Bucket& b = inOpen ? link->open : link->next;
      b.rx += drx;
      b.tx += dtx;
      b.epochRx += drx;
      b.epochTx += dtx;
      b.readMs += spanMs;
    } else {
      Spread(*link, drx, dtx, timeMs_, spanMs, asleep ? Share::Gap : Share::Read, newOpen);
    }
    if (onTime && (drx | dtx) != 0) {
      Bucket& b = newOpen == openMinute_ ? link->open : link->next;
      b.rxPeak = std::max(b.rxPeak, RateKbps(drx));
      b.txPeak = std::max(b.txPeak, RateKbps(dtx));
    }
  }
  if (newOpen != openMinute_) {
    CloseMinute(openMinute_);
    openMinute_ = newOpen;
  }
}

void MinuteAccumulator::StoreCounters(std::vector<CounterRow>& out) const {
  out.assign(departed_.begin(), departed_.end());
  for (const Link& l : links_) {
    if (!l.present) continue;
    out.push_back({l.id, l.index, l.rx - l.open.epochRx, l.tx - l.open.epochTx,
                   FloorDiv(last_.wallMs, 1000)});
  }
}

void MinuteAccumulator::ClearPending() {
  pending_.clear();
  departed_.clear();
  minuteClosed_ = false;
}

}  // namespace vorn::usage
