// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A usage source of rows held in memory, for the window's tests.

#include <QByteArray>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "usage/window/usage_source.h"

namespace vorn::test {

struct FakeUsageSource : usage::IUsageSource {
  bool readable = true;
  std::string why = "Nothing stored yet";
  std::vector<usage::StoredInterface> interfaces;
  std::map<std::pair<int64_t, int>, std::vector<usage::StoredRow>> rows;  // (id, tier)
  mutable int reads = 0;

  void Add(int64_t id, usage::Tier tier, usage::StoredRow r) {
    rows[{id, static_cast<int>(tier)}].push_back(r);
  }

  bool Readable(std::string* w) const override {
    if (!readable && w) *w = why;
    return readable;
  }
  std::vector<usage::StoredInterface> Interfaces() const override { return interfaces; }
  usage::ByteSums Sum(int64_t id, int64_t from, int64_t to) const override {
    usage::ByteSums s;
    for (const usage::StoredRow& r : RowsOf(id, usage::Tier::Day))
      if (r.startUtc >= from && r.startUtc < to) {
        s.rx += r.rxBytes;
        s.tx += r.txBytes;
      }
    return s;
  }
  std::vector<usage::StoredRow> Rows(int64_t id, usage::Tier tier, int64_t from,
                                     int64_t to) const override {
    ++reads;
    std::vector<usage::StoredRow> out;
    for (const usage::StoredRow& r : RowsOf(id, tier))
      if (r.startUtc >= from && r.startUtc < to) out.push_back(r);
    return out;
  }

 private:
  std::vector<usage::StoredRow> RowsOf(int64_t id, usage::Tier tier) const {
    const auto it = rows.find({id, static_cast<int>(tier)});
    return it == rows.end() ? std::vector<usage::StoredRow>{} : it->second;
  }
};

// The process's time zone for the life of the object.
// Through Qt's environment functions: they hold the lock QtTest's watchdog
// thread reads the environment under, where a bare setenv may move the
// environment under that thread's feet.
struct ScopedTimeZone {
  QByteArray old;
  bool had = false;
  explicit ScopedTimeZone(const char* tz) {
    had = qEnvironmentVariableIsSet("TZ");
    old = qgetenv("TZ");
    qputenv("TZ", QByteArray(tz));
    tzset();
  }
  ~ScopedTimeZone() {
    if (had)
      qputenv("TZ", old);
    else
      qunsetenv("TZ");
    tzset();
  }
};

inline usage::StoredRow Row(int64_t start, int64_t seconds, uint64_t rx, uint64_t tx,
                            uint64_t gapRx = 0, uint64_t gapTx = 0) {
  usage::StoredRow r;
  r.startUtc = start;
  r.seconds = seconds;
  r.rxBytes = rx;
  r.txBytes = tx;
  r.gapRxBytes = gapRx;
  r.gapTxBytes = gapTx;
  // A steady rate: its peak is its average.
  r.rxPeakKbps = seconds > 0 ? (rx - gapRx) * 8 / 1000 / static_cast<uint64_t>(seconds) : 0;
  r.txPeakKbps = seconds > 0 ? (tx - gapTx) * 8 / 1000 / static_cast<uint64_t>(seconds) : 0;
  return r;
}

}  // namespace vorn::test
