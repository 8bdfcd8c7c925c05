// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/store/minute_pack.h"

#include <algorithm>
#include <array>

namespace vorn::usage {

namespace {

// The flags byte: the minute inside the row, and which of the rarer
// fields follow.
constexpr uint8_t kOffsetMask = 0x1f;
constexpr uint8_t kHasSeconds = 0x20;  // else the whole minute, 60 s, was read
constexpr uint8_t kHasGaps = 0x40;     // else no gap bytes
constexpr uint8_t kReserved = 0x80;

uint8_t* PutVarint(uint64_t v, uint8_t* out) {
  while (v >= 0x80) {
    *out++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<uint8_t>(v);
  return out;
}

// Unsigned LEB128 of at most 64 bits; false when the blob ends inside it
// or it is longer.
bool GetVarint(std::span<const uint8_t> blob, std::size_t* at, uint64_t* v) {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (*at >= blob.size()) return false;
    const uint8_t b = blob[(*at)++];
    if (shift == 63 && b > 1) return false;
    value |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) {
      *v = value;
      return true;
    }
  }
  return false;
}

}  // namespace

std::size_t EncodeMinute(const UsageRow& m, int64_t packStart, uint8_t* out) {
  const auto offset = static_cast<uint8_t>((m.startUtc - packStart) / 60);
  const bool seconds = m.seconds != 60;
  const bool gaps = m.gapRxBytes != 0 || m.gapTxBytes != 0;
  uint8_t* p = out;
  *p++ = static_cast<uint8_t>(offset | (seconds ? kHasSeconds : 0) | (gaps ? kHasGaps : 0));
  if (seconds) p = PutVarint(static_cast<uint64_t>(m.seconds), p);
  p = PutVarint(m.rxBytes, p);
  p = PutVarint(m.txBytes, p);
  p = PutVarint(m.rxPeakKbps, p);
  p = PutVarint(m.txPeakKbps, p);
  if (gaps) {
    p = PutVarint(m.gapRxBytes, p);
    p = PutVarint(m.gapTxBytes, p);
  }
  return static_cast<std::size_t>(p - out);
}

void EncodeMinutes(std::span<const UsageRow> minutes, int64_t packStart, std::string* blob) {
  uint8_t entry[kMaxEntryBytes];
  for (const UsageRow& m : minutes)
    blob->append(reinterpret_cast<const char*>(entry), EncodeMinute(m, packStart, entry));
}

int DecodeMinutes(std::span<const uint8_t> blob, int64_t interfaceId, int64_t packStart,
                  std::span<UsageRow, kPackMinutes> out, std::string* why) {
  std::array<bool, kPackMinutes> seen{};
  std::array<UsageRow, kPackMinutes> slot{};
  std::size_t at = 0;
  while (at < blob.size()) {
    const uint8_t flags = blob[at++];
    const int offset = flags & kOffsetMask;
    if ((flags & kReserved) || offset >= kPackMinutes) {
      *why = "an entry names no minute of its half hour";
      return -1;
    }
    UsageRow m{interfaceId, packStart + offset * 60, 60, 0, 0, 0, 0, 0, 0};
    uint64_t seconds = 60;
    bool ok = !(flags & kHasSeconds) || GetVarint(blob, &at, &seconds);
    ok = ok && GetVarint(blob, &at, &m.rxBytes) && GetVarint(blob, &at, &m.txBytes) &&
         GetVarint(blob, &at, &m.rxPeakKbps) && GetVarint(blob, &at, &m.txPeakKbps);
    if (ok && (flags & kHasGaps))
      ok = GetVarint(blob, &at, &m.gapRxBytes) && GetVarint(blob, &at, &m.gapTxBytes);
    if (!ok) {
      *why = "an entry is cut short";
      return -1;
    }
    m.seconds = static_cast<int64_t>(seconds);
    UsageRow& s = slot[offset];
    if (!seen[offset]) {
      s = m;
      seen[offset] = true;
      continue;
    }
    // The same minute written again (a restart within it): sums add up,
    // peaks the higher, as the upsert of a minute row did.
    s.seconds = static_cast<int64_t>(static_cast<uint64_t>(s.seconds) + seconds);
    s.rxBytes += m.rxBytes;
    s.txBytes += m.txBytes;
    s.rxPeakKbps = std::max(s.rxPeakKbps, m.rxPeakKbps);
    s.txPeakKbps = std::max(s.txPeakKbps, m.txPeakKbps);
    s.gapRxBytes += m.gapRxBytes;
    s.gapTxBytes += m.gapTxBytes;
  }
  int n = 0;
  for (int i = 0; i < kPackMinutes; ++i)
    if (seen[i]) out[n++] = slot[i];
  return n;
}

}  // namespace vorn::usage
