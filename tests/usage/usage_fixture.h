// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the usage tests share: a private state folder, UTC times written as
// text, the Berlin time zone (with its 23- and 25-hour days) set for the
// whole test process.

#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace vorn::test {

// Through Qt's environment lock, which QtTest's watchdog thread also takes.
inline void UseBerlinTime() {
  qputenv("TZ", "Europe/Berlin");
  tzset();
}

// "2026-03-29 01:30" (UTC) as Unix seconds.
inline long long Utc(const char* text) {
  std::tm tm{};
  strptime(text, "%Y-%m-%d %H:%M", &tm);
  return static_cast<long long>(timegm(&tm));
}

}  // namespace vorn::test
