// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The size protocol of GetIfTable/GetIpAddrTable and the order a caller may
// ask for: what every table source answers with, the kernel's and the fake.

#include <cstddef>
#include <cstdint>

#include "interfaces/iphlpapi.h"

namespace vorn {

// Ascending by interface index.
void OrderInterfaceRows(TMIBIfArray& rows);

// Ascending in dotted order, 9.0.0.2 before 10.0.0.1: the stored bytes are
// compared as a host-order number, first octet most significant.
void OrderAddressRows(TMibIPAddrArray& rows);

// The size protocol of GetIfTable/GetIpAddrTable over rows already read:
// no buffer or *size too small answers ERROR_INSUFFICIENT_BUFFER with the
// bytes needed in *size; otherwise dwNumEntries and the rows are written and
// NO_ERROR answered. A null size, or a table too large for a 32-bit size,
// answers ERROR_INVALID_PARAMETER / ERROR_INVALID_DATA.
uint32_t WriteTable(const void* rows, std::size_t count, std::size_t rowSize, void* table,
                    uint32_t* size);

// The bytes a table of count rows needs (header included); 0 when that does
// not fit the 32-bit size.
uint32_t TableBytes(std::size_t count, std::size_t rowSize);

}  // namespace vorn
