// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the kernel's facts for the first start's choice are read on Linux.

#include <cstdint>
#include <vector>

#include "interfaces/linux/rtnl_reply.h"
#include "interfaces/startup_interface.h"

namespace vorn {

// The interfaces of the IPv4 default routes among rows: main-table unicast
// routes to 0.0.0.0/0 through an interface, not flagged dead; lowest metric
// first, dump order among equals.
std::vector<uint32_t> DefaultRouteInterfaces(const rtnl::TRouteRows& rows);

// The links of a link dump in the portable bits: IFF_UP as kLinkUp,
// IFF_LOOPBACK as kLinkLoopback, the other flags left out; same order.
TLinkStates PortableLinkStates(const rtnl::TLinkFlags& links);

}  // namespace vorn
