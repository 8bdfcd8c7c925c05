// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/usage_periods.h"

namespace vorn::usage {

// Takes all four periods from one nowUtc, so a midnight passing between calls cannot split them.
TotalsPeriods PeriodsAt(int64_t nowUtc, int monthStartDay) {
  return {LocalDay(nowUtc), LocalDay(nowUtc, -1), BillingMonth(nowUtc, monthStartDay),
          BillingMonth(nowUtc, monthStartDay, -1)};
}

}  // namespace vorn::usage
