// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The local-time periods of the totals: days and billing months start at
// local midnight of the process's time zone, right across DST changes.

#include <cstdint>

namespace vorn::usage {

struct LocalSpan {
  int64_t fromUtc = 0, toUtc = 0;  // [from, to)
  friend bool operator==(const LocalSpan&, const LocalSpan&) = default;
};

// The local midnight that starts the day holding t.
int64_t LocalDayStart(int64_t t);
// The local midnight days calendar days after (or before) the day holding t.
int64_t LocalDayStartAfter(int64_t t, int days);

// The billing month holding t that starts at local midnight of day
// monthStartDay (clamped to 1..28) of each month.
LocalSpan BillingMonthSpan(int64_t t, int monthStartDay);
// The billing month before the one holding t.
LocalSpan PreviousBillingMonthSpan(int64_t t, int monthStartDay);

struct TotalsPeriods {
  LocalSpan today, yesterday, thisMonth, lastMonth;
};
TotalsPeriods PeriodsAt(int64_t nowUtc, int monthStartDay);

}  // namespace vorn::usage
