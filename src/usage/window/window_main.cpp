// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-usage for a tree without the usage command line: the window alone.
#include "usage/window/run_usage_window.h"

int main(int argc, char** argv) {
  return RunUsageWindow(argc, argv);
}
