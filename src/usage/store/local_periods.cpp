// SPDX-License-Identifier: GPL-3.0-or-later
// Local calendar periods through the C library's time zone rules, so DST
// days have their 23 or 25 hours.
#include <ctime>

#include "usage/store/usage_store.h"

namespace vorn::usage {

namespace {

std::tm Local(int64_t utc) {
  const std::time_t t = static_cast<std::time_t>(utc);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Local midnight of year/mon/mday, normalised (mon 12 is next January).
int64_t Midnight(int year, int mon, int mday) {
  std::tm tm{};
  tm.tm_year = year;
  tm.tm_mon = mon;
  tm.tm_mday = mday;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace

Period LocalDay(int64_t utc, int offsetDays) {
  const std::tm tm = Local(utc);
  return {Midnight(tm.tm_year, tm.tm_mon, tm.tm_mday + offsetDays),
          Midnight(tm.tm_year, tm.tm_mon, tm.tm_mday + offsetDays + 1)};
}

int64_t LocalHourStart(int64_t utc) {
  const std::tm tm = Local(utc);
  return utc - tm.tm_min * 60 - tm.tm_sec;
}

Period BillingMonth(int64_t utc, int monthStart, int offsetMonths) {
  if (monthStart < 1) monthStart = 1;
  if (monthStart > 28) monthStart = 28;
  const std::tm tm = Local(utc);
  int mon = tm.tm_mon + offsetMonths;
  if (tm.tm_mday < monthStart) --mon;
  return {Midnight(tm.tm_year, mon, monthStart), Midnight(tm.tm_year, mon + 1, monthStart)};
}

}  // namespace vorn::usage
