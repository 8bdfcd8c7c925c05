// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The hardware address an interface is stored under: with its name, what
// tells one interface of the database from another. The recorder stores it
// and the window matches the links it reads itself by it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "interfaces/iphlpapi.h"
#include "interfaces/linux/link_identity.h"

namespace vorn::usage {

// "aa:bb:cc:dd:ee:ff" of len bytes; "" for none or all zero.
std::string MacText(const uint8_t* bytes, std::size_t len);

// The permanent address where the kernel has one (a MAC changed or
// randomised later is still the same card), else the current one, else the
// row's.
std::string StoredAddress(const MIB_IFROW& row, const LinkIdentity& id);

}  // namespace vorn::usage
