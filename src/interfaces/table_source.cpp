// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/table_source.h"

#include "interfaces/iphlpapi.h"

namespace vorn {

namespace {
ITableSource* g_source = nullptr;
}

ITableSource& CurrentTableSource() {
  if (g_source) return *g_source;
  // Built on the first call that finds no installed source, then kept, so going back to the kernel
  // later reuses the same object.
  static const std::unique_ptr<ITableSource> kernel = MakeKernelTableSource();
  return *kernel;
}

void SetTableSource(ITableSource* source) {
  // Only the pointer is kept: the source must outlive its installation.
  g_source = source;
}

uint32_t GetIfTable(void* pIfTable, uint32_t* pdwSize, bool bOrder) {
  return CurrentTableSource().GetIfTable(pIfTable, pdwSize, bOrder);
}

uint32_t RefreshIfTable(void* pIfTable, uint32_t* pdwSize) {
  // After a change of source, fill the table through GetIfTable first, since a source may write
  // only what changed since its own last call.
  return CurrentTableSource().RefreshIfTable(pIfTable, pdwSize);
}

uint32_t GetIpAddrTable(void* pIpAddrTable, uint32_t* pdwSize, bool bOrder) {
  return CurrentTableSource().GetIpAddrTable(pIpAddrTable, pdwSize, bOrder);
}

}  // namespace vorn
