// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// When the next reading of the interface table is due. A pass takes each
// reading's counter difference as one second's traffic, so readings have to
// begin one second apart: after the pass the timer is armed for what is left
// of the second since this reading was due, not for a whole second after the
// work. A tick that comes a little off its time (the timer's and the event
// loop's own delay, a millisecond or two) keeps the grid, so that delay does
// not add up from reading to reading; one further off than kTolerance starts
// a new second from its own reading.

#include <chrono>
#include <cstdint>

namespace vorn {

class TTickPacer {
 public:
  using Clock = std::chrono::nanoseconds (*)();
  static constexpr std::chrono::milliseconds kPeriod{1000};
  static constexpr std::chrono::milliseconds kTolerance{20};

  // The monotonic clock unless a test passes its own.
  explicit TTickPacer(Clock clock = nullptr);

  // A reading begins now.
  void ReadingBegins();
  // Milliseconds to arm the timer for, from now: until one period after the
  // time this reading was due, rounded to the nearest millisecond and at
  // least 1. When that time has passed already (a pass that took a second
  // or more) it is the full period: ticks never come twice to catch up.
  int NextInterval() const;

 private:
  std::chrono::nanoseconds Now() const;

  Clock clock_;
  std::chrono::nanoseconds due_{0};  // when this reading was due
  bool begun_ = false;
};

}  // namespace vorn
