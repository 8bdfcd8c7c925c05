// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-usage: with arguments the command line (no display needed), without
// them the window.
#include <cstdio>

#include "usage/cli/usage_cli.h"
#if VORN_USAGE_WINDOW
#include "usage/window/run_usage_window.h"
#endif

int main(int argc, char** argv) {
  if (argc > 1) return vorn::usage::RunUsageCli(argc, argv);
#if VORN_USAGE_WINDOW
  return RunUsageWindow(argc, argv);
#else
  std::fprintf(stderr, "vorn-usage: the window is not part of this build; see --help\n");
  return 1;
#endif
}
