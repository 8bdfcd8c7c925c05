// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window program: makes the application, shows "VORN Usage" over the
// user's usage database and runs until it is closed.
int RunUsageWindow(int argc, char** argv);
