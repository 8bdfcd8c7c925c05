// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/usage_periods.h"

#include <algorithm>
#include <ctime>

namespace vorn::usage {

namespace {

std::tm LocalOf(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

// Local midnight of a calendar date; mktime normalises days past the month's
// end and months past the year's. tm_isdst = -1 lets it find the offset that
// holds at that midnight, not the one of the day we came from.
int64_t MidnightOf(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

int64_t MonthStart(int year, int month, int startDay) {
  return MidnightOf(year, month, startDay);
}

}  // namespace

int64_t LocalDayStart(int64_t t) {
  const std::tm tm = LocalOf(t);
  return MidnightOf(tm.tm_year, tm.tm_mon, tm.tm_mday);
}

int64_t LocalDayStartAfter(int64_t t, int days) {
  const std::tm tm = LocalOf(t);
  return MidnightOf(tm.tm_year, tm.tm_mon, tm.tm_mday + days);
}

LocalSpan BillingMonthSpan(int64_t t, int monthStartDay) {
  const int d = std::clamp(monthStartDay, 1, 28);
  const std::tm tm = LocalOf(t);
  int month = tm.tm_mon;
  if (tm.tm_mday < d) --month;  // mktime takes month -1 as December before
  return {MonthStart(tm.tm_year, month, d), MonthStart(tm.tm_year, month + 1, d)};
}

LocalSpan PreviousBillingMonthSpan(int64_t t, int monthStartDay) {
  const LocalSpan current = BillingMonthSpan(t, monthStartDay);
  return BillingMonthSpan(current.fromUtc - 1, monthStartDay);
}

TotalsPeriods PeriodsAt(int64_t nowUtc, int monthStartDay) {
  TotalsPeriods p;
  p.today = {LocalDayStart(nowUtc), LocalDayStartAfter(nowUtc, 1)};
  p.yesterday = {LocalDayStartAfter(nowUtc, -1), p.today.fromUtc};
  p.thisMonth = BillingMonthSpan(nowUtc, monthStartDay);
  p.lastMonth = PreviousBillingMonthSpan(nowUtc, monthStartDay);
  return p;
}

}  // namespace vorn::usage
