// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The local-time periods of the totals (the store's calendar: local
// midnights of the process's time zone, right across DST changes).

#include <cstdint>

#include "usage/store/usage_store.h"

namespace vorn::usage {

struct TotalsPeriods {
  Period today, yesterday, thisMonth, lastMonth;
};
TotalsPeriods PeriodsAt(int64_t nowUtc, int monthStartDay);

// The local midnight that starts the day holding t, or days after it.
inline int64_t LocalDayStart(int64_t t, int days = 0) {
  return LocalDay(t, days).fromUtc;
}

}  // namespace vorn::usage
