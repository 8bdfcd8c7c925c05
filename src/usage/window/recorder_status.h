// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the recorder runs (it holds a lock on recorder.lock in the state
// folder while it does), and starting it: as the user unit through systemd's
// user manager where the session bus has one and the unit is installed, else
// the program itself, detached. A unit that is there but masked, or whose
// start fails, is reported, not gone around.

#include <QString>
#include <string>

namespace vorn::usage {

// True while some process holds an exclusive lock on <stateFolder>/recorder.lock
// (RunningRecorder of the database there).
bool RecorderRunning(const std::string& stateFolder);

struct StartResult {
  bool started = false;
  QString how;  // "systemd user unit vorn-recorder.service", "/usr/bin/vorn-recorder"
  QString error;
};

// The recorder beside this program when there is one, else "vorn-recorder"
// from PATH.
QString RecorderProgram();

// Started means running: for the unit, once its start job has ended with
// the program executed (waits up to 10 s for that).
StartResult StartRecorder();

}  // namespace vorn::usage
