// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A table source for tests: hands out the rows it holds through the size
// protocol the kernel's source writes with (table_buffer.h), and can be told to fail either call or
// to grow between them (rows really added, so a fetch again sees them).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interfaces/iphlpapi.h"
#include "interfaces/table_buffer.h"
#include "interfaces/table_source.h"

namespace vorn::test {

inline MIB_IFROW MakeIfRow(uint32_t index, const std::string& name, uint32_t in, uint32_t out,
                           std::vector<uint8_t> mac = {0x02, 0, 0, 0, 0, 1}) {
  MIB_IFROW row{};
  row.dwIndex = index;
  row.dwInOctets = in;
  row.dwOutOctets = out;
  row.dwPhysAddrLen = static_cast<uint32_t>(mac.size());
  if (!mac.empty())
    std::memcpy(row.bPhysAddr, mac.data(), std::min<std::size_t>(mac.size(), MAXLEN_PHYSADDR));
  const std::size_t n = std::min<std::size_t>(name.size(), MAXLEN_IFDESCR - 1);
  std::memcpy(row.bDescr, name.data(), n);
  row.dwDescrLen = static_cast<uint32_t>(n + 1);  // counts the terminating zero
  return row;
}

// A reading of a source with 64-bit counters: the low halves where the row
// carries its counters, the upper halves and the flag beside them.
inline void SetCounters64(MIB_IFROW& row, uint64_t in, uint64_t out) {
  row.dwCounterFlags |= kCounters64;
  row.dwInOctets = static_cast<uint32_t>(in);
  row.dwInOctetsHigh = static_cast<uint32_t>(in >> 32);
  row.dwOutOctets = static_cast<uint32_t>(out);
  row.dwOutOctetsHigh = static_cast<uint32_t>(out >> 32);
}

// dotted: "10.0.0.1" -> dwAddr with the first octet in the lowest byte.
inline MIB_IPADDRROW MakeAddrRow(const std::string& dotted, uint32_t index) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  MIB_IPADDRROW row{};
  row.dwAddr = a | (b << 8) | (c << 16) | (d << 24);
  row.dwIndex = index;
  return row;
}

class FakeTableSource : public ITableSource {
 public:
  struct Behaviour {
    uint32_t firstStatus = ERROR_INSUFFICIENT_BUFFER;  // answer of the size query
    uint32_t secondStatus = NO_ERROR;                  // answer of the fill
    uint32_t growBy = 0;      // rows added to the table before a fill (which then answers 122)
    int growFills = 1 << 30;  // how many fills find it grown; then it holds still
  };

  std::vector<MIB_IFROW> ifRows;
  std::vector<MIB_IPADDRROW> addrRows;  // kept in the order given; sorted on request
  Behaviour ifCalls, addrCalls;
  int ifCallCount = 0, addrCallCount = 0;
  std::vector<bool> ifOrderSeen, addrOrderSeen;

  FakeTableSource() { SetTableSource(this); }
  ~FakeTableSource() override { SetTableSource(nullptr); }

  uint32_t GetIfTable(void* table, uint32_t* size, bool order) override {
    ++ifCallCount;
    ifOrderSeen.push_back(order);
    if (Grows(table, size, ifCalls, ifGrown))
      for (uint32_t i = 0; i < ifCalls.growBy; ++i) {
        const auto n = static_cast<uint32_t>(ifRows.size());
        ifRows.push_back(MakeIfRow(1000 + n, "grown" + std::to_string(n), 0, 0));
      }
    return Serve(ifRows, ifCalls, table, size);
  }

  uint32_t GetIpAddrTable(void* table, uint32_t* size, bool order) override {
    ++addrCallCount;
    addrOrderSeen.push_back(order);
    if (Grows(table, size, addrCalls, addrGrown))
      for (uint32_t i = 0; i < addrCalls.growBy; ++i) {
        const auto n = static_cast<uint32_t>(addrRows.size());
        addrRows.push_back(MakeAddrRow(
            "192.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1), 1000 + n));
      }
    std::vector<MIB_IPADDRROW> rows = addrRows;
    if (order) OrderAddressRows(rows);
    return Serve(rows, addrCalls, table, size);
  }

 private:
  int ifGrown = 0, addrGrown = 0;

  // A fill (a buffer of some size) while growth is still due.
  static bool Grows(const void* table, const uint32_t* size, const Behaviour& b, int& grown) {
    if (table == nullptr || *size < kTableHeaderSize || b.growBy == 0 || grown >= b.growFills)
      return false;
    ++grown;
    return true;
  }

  // The failure switches; the rest is the shared size protocol.
  template <typename Row>
  static uint32_t Serve(const std::vector<Row>& rows, const Behaviour& b, void* table,
                        uint32_t* size) {
    if (table == nullptr && b.firstStatus != ERROR_INSUFFICIENT_BUFFER) return b.firstStatus;
    if (b.secondStatus != NO_ERROR && table != nullptr &&
        *size >= TableBytes(rows.size(), sizeof(Row)))
      return b.secondStatus;
    return WriteTable(rows.data(), rows.size(), sizeof(Row), table, size);
  }
};

}  // namespace vorn::test
