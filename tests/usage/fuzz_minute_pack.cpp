// SPDX-License-Identifier: GPL-3.0-or-later
// The packed minute row's reader under libFuzzer: any bytes either decode
// or are refused with a reason, never read past their end; what decodes is
// ascending, within its half hour, and encodes to bytes that decode to the
// same minutes.

#include <array>
#include <cstdlib>
#include <string>

#include "usage/store/minute_pack.h"

using namespace vorn::usage;

namespace {

bool Same(const UsageRow& a, const UsageRow& b) {
  return a.interfaceId == b.interfaceId && a.startUtc == b.startUtc && a.seconds == b.seconds &&
         a.rxBytes == b.rxBytes && a.txBytes == b.txBytes && a.rxPeakKbps == b.rxPeakKbps &&
         a.txPeakKbps == b.txPeakKbps && a.gapRxBytes == b.gapRxBytes &&
         a.gapTxBytes == b.gapTxBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int64_t kStart = 1'768'467'600;
  std::array<UsageRow, kPackMinutes> rows;
  std::string why;
  const int n = DecodeMinutes({data, size}, 7, kStart, rows, &why);
  if (n < 0) {
    if (why.empty()) std::abort();
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    if (rows[i].interfaceId != 7 || rows[i].startUtc < kStart ||
        rows[i].startUtc >= kStart + kPackSeconds ||
        (i > 0 && rows[i].startUtc <= rows[i - 1].startUtc))
      std::abort();
  }
  std::string blob;
  EncodeMinutes(std::span(rows.data(), static_cast<std::size_t>(n)), kStart, &blob);
  std::array<UsageRow, kPackMinutes> again;
  const int m = DecodeMinutes({reinterpret_cast<const uint8_t*>(blob.data()), blob.size()}, 7,
                              kStart, again, &why);
  if (m != n) std::abort();
  for (int i = 0; i < n; ++i)
    if (!Same(rows[i], again[i])) std::abort();
  return 0;
}
