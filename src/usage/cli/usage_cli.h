// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// vorn-usage's command line:
//   --totals [--binary] [--month-start=N] [--db=PATH]
//   --export=csv|json [--from=YYYY-MM-DD] [--to=YYYY-MM-DD]
//            [--resolution=minute|hour|day] [--db=PATH]
// Prints to stdout; a one-line error on stderr and exit 2 for bad
// arguments, 1 for a database that cannot be read.

#include <cstdint>
#include <string>

namespace vorn::usage {

int RunUsageCli(int argc, char** argv);

// 1234567 -> "1.23 MB" (SI) or "1.18 MiB" (binary); below 1000 (1024) "999 B".
std::string HumanBytes(uint64_t bytes, bool binary);

}  // namespace vorn::usage
