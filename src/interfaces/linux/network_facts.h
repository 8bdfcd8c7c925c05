// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the kernel's facts for the first start's choice are read on Linux.

#include <cstdint>
#include <vector>

#include "interfaces/linux/rtnl_reply.h"

namespace vorn {

// The interfaces of the IPv4 default routes among rows: main-table unicast
// routes to 0.0.0.0/0 through an interface, not flagged dead; lowest metric
// first, dump order among equals.
std::vector<uint32_t> DefaultRouteInterfaces(const rtnl::TRouteRows& rows);

}  // namespace vorn
