// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "interfaces/iphlpapi.h"

namespace vorn {

// Reads the interface table into a buffer it keeps, so that a steady run of
// reads allocates nothing and the rows are used where the table call wrote
// them, without a copy. The buffer grows when the table does.
class TIfTableReader {
 public:
  // A fresh snapshot of every interface row, in the kernel's order; empty
  // when the table cannot be read. Valid until the next Fetch.
  std::span<const MIB_IFROW> Fetch();

 private:
  std::unique_ptr<std::byte[]> buffer_;
  uint32_t capacity_ = 0;
  bool filled_ = false;  // the buffer holds the rows of the last Fetch
};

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
