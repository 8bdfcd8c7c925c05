// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QObject;

namespace vorn {

// Keeps what stays resident for the life of the process small. Call once
// before the event loop runs (before the first paint):
// - Qt's raster painting splits large fills and image scaling over the
//   global thread pool, as many threads as there are cores, each with a
//   stack and a malloc arena that stay while paints keep coming (every
//   second in the full view); one worker thread does for windows this size.
// - Once start-up is over (fonts, icons, the first passes) the heap's free
//   pages go back to the system, once, from the event loop a few seconds
//   later; the timer belongs to owner.
void KeepMemoryLow(QObject* owner);

}  // namespace vorn
