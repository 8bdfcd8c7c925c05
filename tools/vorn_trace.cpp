// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-trace: the accounting on the kernel's tables, printed as text.
// One initialisation pass, then an update pass every --interval-ms; after
// each update pass "pass K" and every grid row, its nine cells tab-separated.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "monitor/accounting.h"
#include "monitor/memory_display.h"

namespace {

constexpr const char* kUsage =
    "usage: vorn-trace [--interval-ms MS] [--passes N]\n"
    "  --interval-ms MS  milliseconds between update passes (0..86400000, default 1000)\n"
    "  --passes N        update passes to print (1..2147483647; default: until interrupted)\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Whole decimal number in [low, high], nothing else.
bool ParseNumber(const char* text, long long low, long long high, long long& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

void PrintPass(const vorn::MemoryDisplay& display, long long pass) {
  static std::string out;  // kept: its room serves every pass
  out.assign("pass ").append(std::to_string(pass)).append("\n");
  for (int32_t row = 1; row < display.RowCount(); ++row) {
    for (int32_t col = 0; col < vorn::kGridColumns; ++col) {
      if (col > 0) out += '\t';
      out += display.CellText(col, row);
    }
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  long long interval = 1000;
  long long passes = 0;  // 0: until interrupted
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    std::string name = arg;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = arg + eq + 1;
      name.resize(eq);
    }
    if (name == "--help" && !value) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (name != "--interval-ms" && name != "--passes") return Usage();
    if (!value) {
      if (i + 1 >= argc) return Usage();
      value = argv[++i];
    }
    const bool ok = name == "--passes" ? ParseNumber(value, 1, INT32_MAX, passes)
                                       : ParseNumber(value, 0, 86400000, interval);
    if (!ok) return Usage();
  }

  vorn::MemoryDisplay display;
  vorn::RefreshAdapters(display, true);
  for (long long pass = 1; passes == 0 || pass <= passes; ++pass) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    vorn::RefreshAdapters(display, false);
    PrintPass(display, pass);
  }
  return 0;
}
