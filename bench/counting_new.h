// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Calls of operator new (any form) in the process so far; linking
// counting_new.cpp replaces the global operator new and delete.
uint64_t CountedNews();
