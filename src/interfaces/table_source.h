// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

namespace vorn {

// Where GetIfTable and GetIpAddrTable take their tables from: the kernel by
// default, a fake in tests.
class ITableSource {
 public:
  virtual ~ITableSource() = default;
  virtual uint32_t GetIfTable(void* table, uint32_t* size, bool order) = 0;
  virtual uint32_t GetIpAddrTable(void* table, uint32_t* size, bool order) = 0;
  // GetIfTable(table, size, false) for a table that holds, unchanged, the
  // rows this source's last GetIfTable or RefreshIfTable call wrote into it:
  // a source may then write only what changed. Answers as GetIfTable does.
  virtual uint32_t RefreshIfTable(void* table, uint32_t* size) {
    return GetIfTable(table, size, false);
  }
};

// The kernel's tables, from the platform folder (linux/default_source.cpp).
std::unique_ptr<ITableSource> MakeKernelTableSource();

// The source in use; the kernel's unless a test installed another.
ITableSource& CurrentTableSource();

// Installs a source (not owned); nullptr goes back to the kernel.
void SetTableSource(ITableSource* source);

}  // namespace vorn
