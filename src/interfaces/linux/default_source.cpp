// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/netlink_tables.h"
#include "interfaces/table_source.h"

namespace vorn {

// Supplies the kernel's tables through a new netlink source the caller owns.
std::unique_ptr<ITableSource> MakeKernelTableSource() {
  return std::make_unique<NetlinkTableSource>();
}

}  // namespace vorn
