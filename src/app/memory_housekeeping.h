#pragma once

class QObject;

namespace vorn {

// Before any thread starts: the few threads Qt starts (X events, D-Bus, a
// pool for image work) allocate little, and each would otherwise get a
// malloc arena of its own that stays resident for the life of the process.
void LimitMallocArenas();

// Once start-up is over (fonts, icons, the first passes), hands the heap's
// free pages back to the system. Runs once, from the event loop, a few
// seconds after the call; the timer belongs to owner.
void TrimHeapAfterStart(QObject* owner);

}  // namespace vorn
