// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/store/link_address.h"

#include <algorithm>
#include <cstdio>

namespace vorn::usage {

// Turns hardware addresses into the text an interface is stored under, taking the permanent
// address only if MacText finds a non-zero byte in it.
std::string MacText(const uint8_t* bytes, std::size_t len) {
  if (std::all_of(bytes, bytes + len, [](uint8_t b) { return b == 0; })) return "";
  std::string out;
  char hex[4];
  for (std::size_t i = 0; i < len; ++i) {
    std::snprintf(hex, sizeof hex, i ? ":%02x" : "%02x", bytes[i]);
    out += hex;
  }
  return out;
}

std::string StoredAddress(const MIB_IFROW& row, const LinkIdentity& id) {
  const auto& addr =
      !id.permAddress.empty() && !MacText(id.permAddress.data(), id.permAddress.size()).empty()
          ? id.permAddress
          : id.address;
  // The row's length is capped at MAXLEN_PHYSADDR, so a larger value cannot read past the end of
  // bPhysAddr.
  return addr.empty()
             ? MacText(row.bPhysAddr, std::min<uint32_t>(row.dwPhysAddrLen, MAXLEN_PHYSADDR))
             : MacText(addr.data(), addr.size());
}

}  // namespace vorn::usage
