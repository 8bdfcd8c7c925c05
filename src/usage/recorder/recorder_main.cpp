// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-recorder: keeps every interface's traffic per minute, hour and day.
#include "usage/recorder/recorder_loop.h"

int main(int argc, char** argv) {
  return vorn::usage::RunRecorder(argc, argv);
}
