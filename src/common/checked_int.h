// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/vorn_error.h"

namespace vorn {

// Signed 32-bit arithmetic that reports overflow instead of wrapping.
inline int32_t CheckedAdd(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_add_overflow(a, b, &r)) throw EVornError(kIntegerOverflow);
  return r;
}

inline int32_t CheckedSub(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_sub_overflow(a, b, &r)) throw EVornError(kIntegerOverflow);
  return r;
}

}  // namespace vorn
