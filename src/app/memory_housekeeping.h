#pragma once

class QObject;

namespace vorn {

// Once start-up is over (fonts, icons, the first passes), hands the heap's
// free pages back to the system. Runs once, from the event loop, a few
// seconds after the call; the timer belongs to owner.
void TrimHeapAfterStart(QObject* owner);

}  // namespace vorn
