// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the usage window reads from the stored history: the interfaces, the
// byte sums of a period and the rows of one tier over a range. The window
// reads only through this, so its tests run over a fake.

#include <cstdint>
#include <string>
#include <vector>

#include "usage/store/usage_store.h"  // Tier

namespace vorn::usage {

enum class InterfaceKind { Physical, Wireless, Loopback, Virtual };

// "physical" ... "virtual"; anything else reads as virtual, so an unknown
// kind never crowds the first rows.
InterfaceKind KindFromText(const std::string& text);
bool IsVirtualKind(InterfaceKind kind);

struct StoredInterface {
  int64_t id = 0;
  std::string name;
  std::string mac;  // "aa:bb:cc:dd:ee:ff" or ""
  InterfaceKind kind = InterfaceKind::Physical;
  int64_t firstUtc = 0;  // the start of its first stored minute
};

// Seconds of a tier's nominal period (a local hour or day may differ by DST).
int64_t NominalSeconds(Tier tier);

struct StoredRow {
  int64_t startUtc = 0;
  int64_t seconds = 0;                // seconds of the period that were read
  uint64_t rxBytes = 0, txBytes = 0;  // gap bytes included
  uint64_t rxPeakKbps = 0, txPeakKbps = 0;
  uint64_t gapRxBytes = 0, gapTxBytes = 0;
};

struct ByteSums {
  uint64_t rx = 0, tx = 0;
  friend bool operator==(const ByteSums&, const ByteSums&) = default;
};

class IUsageSource {
 public:
  virtual ~IUsageSource() = default;
  // False with a one-line reason when nothing can be read (no database).
  virtual bool Readable(std::string* why) const = 0;
  virtual std::vector<StoredInterface> Interfaces() const = 0;
  // Sums of the rows with fromUtc <= start_utc < toUtc, from the coarsest
  // tier whose periods the bounds fall on (bounds are local midnights for the
  // totals, so the day tier serves them).
  virtual ByteSums Sum(int64_t interfaceId, int64_t fromUtc, int64_t toUtc) const = 0;
  // The rows of a tier with fromUtc <= start_utc < toUtc, ascending.
  virtual std::vector<StoredRow> Rows(int64_t interfaceId, Tier tier, int64_t fromUtc,
                                      int64_t toUtc) const = 0;
};

}  // namespace vorn::usage
