#include "interfaces/netlink_tables.h"

#include "interfaces/iphlpapi.h"

namespace vorn {

// Placeholder until the rtnetlink reader lands: every call fails.
NetlinkTableSource::NetlinkTableSource() = default;
NetlinkTableSource::~NetlinkTableSource() = default;

uint32_t NetlinkTableSource::GetIfTable(void*, uint32_t*, bool) { return ERROR_NOT_SUPPORTED; }
uint32_t NetlinkTableSource::GetIpAddrTable(void*, uint32_t*, bool) { return ERROR_NOT_SUPPORTED; }

}  // namespace vorn
