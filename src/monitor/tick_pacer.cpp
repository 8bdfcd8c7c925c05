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
  began_ = Now();
  begun_ = true;
}

int TTickPacer::NextInterval() const {
  using std::chrono::nanoseconds;
  const nanoseconds period = kPeriod;
  if (!begun_) return static_cast<int>(kPeriod.count());
  const nanoseconds left = period - (Now() - began_);
  if (left <= nanoseconds::zero()) return static_cast<int>(kPeriod.count());
  const int64_t ms = (left.count() + 500'000) / 1'000'000;
  return static_cast<int>(ms < 1 ? 1 : ms);
}

}  // namespace vorn
