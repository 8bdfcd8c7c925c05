// SPDX-License-Identifier: GPL-3.0-or-later
// The integer rule of a settings value: decimal, or hexadecimal after "$"
// or a leading "0x", with the default for anything else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/ini_file.h"  // ParseIniInteger

namespace vorn {

namespace {

// Parses a settings value into a signed 32-bit integer, giving the caller's default for malformed
// or out-of-range text. The parser turns a leading 0x into the $ form, skips blanks, then takes
// either the hexadecimal or the decimal branch. The digit helper sets its output only when it
// returns true.
bool IsHexDigit(char c, uint32_t& v) {
  if (c >= '0' && c <= '9')
    v = static_cast<uint32_t>(c - '0');
  else if (c >= 'a' && c <= 'f')
    v = static_cast<uint32_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    v = static_cast<uint32_t>(c - 'A' + 10);
  else
    return false;
  return true;
}

}  // namespace

int32_t ParseIniInteger(const std::string& raw, int32_t def) {
  std::string_view text = raw;
  std::string replaced;
  // Tested before blanks are skipped, so " 0x10" is not rewritten and gives def at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    replaced.reserve(raw.size() - 1);
    replaced.push_back('$');
    replaced.append(raw, 2, std::string::npos);
    text = replaced;
  }
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= n) return def;

  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    ++i;
    if (i >= n) return def;
    uint64_t value = 0;
    for (; i < n; ++i) {
      uint32_t d;
      if (!IsHexDigit(text[i], d)) return def;
      value = (value << 4) | d;
      // Checking after each digit keeps the 64-bit value from overflowing, however long the text.
      if (value > 0xFFFFFFFFull) return def;
    }
    // $FFFFFFFF comes out as -1.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= n) return def;
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  uint64_t value = 0;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return def;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > limit) return def;
  }
  // Negated in 64 bits, since 2147483648 does not fit int32_t.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value))
                  : static_cast<int32_t>(value);
}

}  // namespace vorn
