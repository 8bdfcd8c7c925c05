// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/tick_pacer.h"

namespace vorn {

namespace {
std::chrono::nanoseconds Monotonic() {
  return std::chrono::steady_clock::now().time_since_epoch();
}
}  // namespace

TTickPacer::TTickPacer(Clock clock) : clock_(clock ? clock : Monotonic) {}

std::chrono::nanoseconds TTickPacer::Now() const {
  return clock_();
}

void TTickPacer::ReadingBegins() {
  const std::chrono::nanoseconds now = Now();
  // Counted from the due time, not the actual start: due at 5000 ms, a reading at 6003 makes 6000
  // the new due time, while one at 6030 makes it 6030.
  const std::chrono::nanoseconds expected = due_ + kPeriod;
  const std::chrono::nanoseconds off = now > expected ? now - expected : expected - now;
  // On time within the tolerance: this reading keeps the grid.
  due_ = begun_ && off <= kTolerance ? expected : now;
  begun_ = true;
}

int TTickPacer::NextInterval() const {
  using std::chrono::nanoseconds;
  const int full = static_cast<int>(kPeriod.count());
  // Until a first reading begins, due_ holds no real time.
  if (!begun_) return full;
  const nanoseconds left = due_ + kPeriod - Now();
  if (left <= nanoseconds::zero()) return full;
  // Adding half a millisecond rounds to nearest: 996.6 ms gives 997, while 0.3 ms gives 0 and is
  // raised to 1.
  const int64_t ms = (left.count() + 500'000) / 1'000'000;
  return static_cast<int>(ms < 1 ? 1 : ms);
}

}  // namespace vorn
