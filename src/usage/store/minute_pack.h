// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The minute tier packs the minutes of one interface and half hour into one
// row (docs/usage-schema.md, "Packed minutes"): an entry per minute of a
// flags byte and varints, so a busy half hour stays within one b-tree cell
// (SQLite keeps up to about 1000 bytes of a WITHOUT ROWID row on its page).
// A writer appends a minute's entry to the row; entries of the same minute
// add up, as the rows of one minute did before.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "usage/store/usage_row.h"

namespace vorn::usage {

inline constexpr int64_t kPackMinutes = 30;
inline constexpr int64_t kPackSeconds = kPackMinutes * 60;
// The longest entry: the flags byte and seven varints of ten bytes.
inline constexpr std::size_t kMaxEntryBytes = 1 + 7 * 10;

// The start of the packed row (UTC half hour) that holds the minute at utc.
inline int64_t PackStart(int64_t utc) {
  const int64_t r = utc % kPackSeconds;
  return utc - (r < 0 ? r + kPackSeconds : r);
}

// Writes the entry of minute m (its startUtc inside the row starting at
// packStart) to out; returns its length.
std::size_t EncodeMinute(const UsageRow& m, int64_t packStart, uint8_t* out);

// Appends the entries of minutes (ascending, of one row) to blob.
void EncodeMinutes(std::span<const UsageRow> minutes, int64_t packStart, std::string* blob);

// The minutes of one row, ascending by start, entries of the same minute
// added up: their number, or -1 when the blob is cut short or holds what
// no writer writes (*why says what, in a few words).
int DecodeMinutes(std::span<const uint8_t> blob, int64_t interfaceId, int64_t packStart,
                  std::span<UsageRow, kPackMinutes> out, std::string* why);

}  // namespace vorn::usage
