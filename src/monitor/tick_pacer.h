#pragma once

// When the next reading of the interface table is due. A pass takes each
// reading's counter difference as one second's traffic, so readings have to
// begin one second apart: the timer is re-armed, after the pass, for what is
// left of the second since this reading began, not for a whole second after
// the work.

#include <chrono>
#include <cstdint>

namespace vorn {

class TTickPacer {
 public:
  using Clock = std::chrono::nanoseconds (*)();
  static constexpr std::chrono::milliseconds kPeriod{1000};

  // The monotonic clock unless a test passes its own.
  explicit TTickPacer(Clock clock = nullptr);

  // A reading begins now.
  void ReadingBegins();
  // Milliseconds to arm the timer for, from now: the rest of the second
  // since the last reading began, rounded to the nearest millisecond and at
  // least 1. When that second is already over (a pass that took a second or
  // more) it is the full period: ticks never come twice to catch up.
  int NextInterval() const;

 private:
  std::chrono::nanoseconds Now() const;

  Clock clock_;
  std::chrono::nanoseconds began_{0};
  bool begun_ = false;
};

}  // namespace vorn
