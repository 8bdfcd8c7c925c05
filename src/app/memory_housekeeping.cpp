#include "app/memory_housekeeping.h"

#include <malloc.h>

#include <QTimer>

namespace vorn {

namespace {
// After the About box (first expose, or 1 s) and the first two ticks.
constexpr int kTrimDelayMs = 2500;
}  // namespace

void TrimHeapAfterStart(QObject* owner) {
  QTimer::singleShot(kTrimDelayMs, owner, [] { malloc_trim(0); });
}

}  // namespace vorn
