#pragma once

#include <cstdint>
#include <string>

#include "interfaces/iphlpapi.h"

namespace vorn {

// A fresh snapshot of every interface row, in the kernel's order; empty when
// the table cannot be read. A table that grew between the size query and the
// fill is fetched again at once (both fetches).
TMIBIfArray FetchInterfaceTable();

// A fresh snapshot of every IPv4 address row, ascending by address; empty
// when the table cannot be read.
TMibIPAddrArray FetchAddressTable();

// "01-23-45-67-89-AB"; a count of 0 gives "00-00-00-00-00-00". A count above
// the field's 8 bytes shows the 8 bytes.
std::string FormatPhysAddress(const uint8_t (&addr)[MAXLEN_PHYSADDR], uint32_t count);

// Fixed-width dotted decimal, always 15 characters: " 10.  0.  0.  1".
std::string FormatIPv4Address(uint32_t addr);

}  // namespace vorn
