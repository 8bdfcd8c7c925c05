/*
 * Declares a table source whose two table calls answer ERROR_NOT_SUPPORTED and leave buffer and
 * size untouched; the inherited RefreshIfTable goes through GetIfTable and so answers the same.
 */
#pragma once

#include "interfaces/table_source.h"

namespace vorn {

// The kernel's tables through rtnetlink (libmnl).
class NetlinkTableSource final : public ITableSource {
 public:
  NetlinkTableSource();
  ~NetlinkTableSource() override;
  NetlinkTableSource(const NetlinkTableSource&) = delete;
  NetlinkTableSource& operator=(const NetlinkTableSource&) = delete;

  uint32_t GetIfTable(void* table, uint32_t* size, bool order) override;
  uint32_t GetIpAddrTable(void* table, uint32_t* size, bool order) override;
};

}  // namespace vorn
