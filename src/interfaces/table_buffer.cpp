// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/table_buffer.h"

#include <algorithm>
#include <cstring>

namespace vorn {

void OrderInterfaceRows(TMIBIfArray& rows) {
  // Stable, so rows that share an index keep the order they came in.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const MIB_IFROW& a, const MIB_IFROW& b) { return a.dwIndex < b.dwIndex; });
}

void OrderAddressRows(TMibIPAddrArray& rows) {
  const auto key = [](const MIB_IPADDRROW& r) {
    const auto* b = reinterpret_cast<const uint8_t*>(&r.dwAddr);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  };
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) { return key(a) < key(b); });
}

uint32_t TableBytes(std::size_t count, std::size_t rowSize) {
  // Dividing the limit avoids a product that could overflow. 0 is free to mean failure, as even an
  // empty table needs its header.
  if (rowSize == 0 || count > (UINT32_MAX - kTableHeaderSize) / rowSize) return 0;
  return static_cast<uint32_t>(kTableHeaderSize + count * rowSize);
}

uint32_t WriteTable(const void* rows, std::size_t count, std::size_t rowSize, void* table,
                    uint32_t* size) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  const uint32_t needed = TableBytes(count, rowSize);
  if (needed == 0) return ERROR_INVALID_DATA;
  if (table == nullptr || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // Loses nothing: TableBytes has already bounded count to 32 bits.
  const auto entries = static_cast<uint32_t>(count);
  std::memcpy(table, &entries, sizeof entries);
  // An empty table may come with null rows, which memcpy must not be given.
  if (count > 0)
    std::memcpy(static_cast<uint8_t*>(table) + kTableHeaderSize, rows, count * rowSize);
  return NO_ERROR;
}

}  // namespace vorn
