// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/memory_housekeeping.h"

#include <malloc.h>

#include <QThreadPool>
#include <QTimer>

namespace vorn {

namespace {
// After the About box (first expose, or 1 s) and the first two ticks.
constexpr int kTrimDelayMs = 2500;
}  // namespace

void KeepMemoryLow(QObject* owner) {
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  QTimer::singleShot(kTrimDelayMs, owner, [] { malloc_trim(0); });
}

}  // namespace vorn
