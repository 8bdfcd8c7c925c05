#include "interfaces/linux/rtnl_reply.h"

// Joining the counters dump with the kept link rows, and writing them into a
// table buffer: what a fill does with the parsed replies.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "interfaces/table_buffer.h"

namespace vorn::rtnl {

namespace {
bool ByIndex(const LinkCounters& a, const LinkCounters& b) {
  return a.index < b.index;
}
}  // namespace

void SortCounters(TLinkCounters& counters) {
  // The dump walks the links in index order, so this is usually sorted already.
  if (!std::is_sorted(counters.begin(), counters.end(), ByIndex))
    std::sort(counters.begin(), counters.end(), ByIndex);
}

bool MergeCounters(TMIBIfArray& rows, const TLinkCounters& counters) {
  const auto byIndex = ByIndex;
  if (std::adjacent_find(counters.begin(), counters.end(),
                         [](const LinkCounters& a, const LinkCounters& b) {
                           return a.index == b.index;
                         }) != counters.end())
    return false;

  auto kept = rows.begin();
  for (auto row = rows.begin(); row != rows.end(); ++row) {
    const auto it = std::lower_bound(counters.begin(), counters.end(),
                                     LinkCounters{row->dwIndex, 0, 0}, byIndex);
    if (it == counters.end() || it->index != row->dwIndex) continue;
    row->dwInOctets = it->inOctets;
    row->dwOutOctets = it->outOctets;
    row->dwInOctetsHigh = it->inHigh;
    row->dwOutOctetsHigh = it->outHigh;
    row->dwCounterFlags |= kCounters64;
    if (kept != row) *kept = *row;  // rows move only after a drop
    ++kept;
  }
  rows.erase(kept, rows.end());
  return true;
}

namespace {

std::size_t NameBytes(const MIB_IFROW& row) {
  return row.dwDescrLen == 0 ? 0 : std::min<std::size_t>(row.dwDescrLen - 1, MAXLEN_IFDESCR);
}

// The counter fields of one row: the row's own, or those of a join.
struct RowCounters {
  uint32_t flags, in, out, inHigh, outHigh;
};

RowCounters OwnCounters(const MIB_IFROW& row) {
  return {row.dwCounterFlags, row.dwInOctets, row.dwOutOctets, row.dwInOctetsHigh,
          row.dwOutOctetsHigh};
}

// What MergeCounters puts into a row.
RowCounters JoinedCounters(const MIB_IFROW& row, const LinkCounters& c) {
  return {row.dwCounterFlags | kCounters64, c.inOctets, c.outOctets, c.inHigh, c.outHigh};
}

// Zeros, then the fields a plain row carries.
void WritePlainRow(uint8_t* out, const MIB_IFROW& row, const RowCounters& c) {
  std::memset(out, 0, sizeof(MIB_IFROW));
  const auto put = [&](std::size_t offset, const void* from, std::size_t n) {
    std::memcpy(out + offset, from, n);
  };
  put(offsetof(MIB_IFROW, dwCounterFlags), &c.flags, sizeof c.flags);
  put(offsetof(MIB_IFROW, dwLinkGeneration), &row.dwLinkGeneration, sizeof row.dwLinkGeneration);
  put(offsetof(MIB_IFROW, dwInOctetsHigh), &c.inHigh, sizeof c.inHigh);
  put(offsetof(MIB_IFROW, dwOutOctetsHigh), &c.outHigh, sizeof c.outHigh);
  put(offsetof(MIB_IFROW, dwIndex), &row.dwIndex, sizeof row.dwIndex);
  put(offsetof(MIB_IFROW, dwPhysAddrLen), &row.dwPhysAddrLen,
      sizeof row.dwPhysAddrLen + sizeof row.bPhysAddr);
  put(offsetof(MIB_IFROW, dwInOctets), &c.in, sizeof c.in);
  put(offsetof(MIB_IFROW, dwOutOctets), &c.out, sizeof c.out);
  put(offsetof(MIB_IFROW, dwDescrLen), &row.dwDescrLen, sizeof row.dwDescrLen);
  put(offsetof(MIB_IFROW, bDescr), row.bDescr, NameBytes(row));
}

}  // namespace

bool PlainRow(const MIB_IFROW& row) {
  alignas(MIB_IFROW) uint8_t rebuilt[sizeof(MIB_IFROW)];
  WritePlainRow(rebuilt, row, OwnCounters(row));
  return std::memcmp(rebuilt, &row, sizeof row) == 0;
}

uint32_t WriteJoinedTable(const TMIBIfArray& rows, const TLinkCounters& counters, void* table,
                          uint32_t* size, bool plain) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  const uint32_t needed = TableBytes(rows.size(), sizeof(MIB_IFROW));
  if (needed == 0) return ERROR_INVALID_DATA;
  if (table == nullptr || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (counters.size() != rows.size()) return ERROR_INVALID_DATA;
  const auto byIndex = ByIndex;
  auto* out = static_cast<uint8_t*>(table) + kTableHeaderSize;
  for (std::size_t i = 0; i < rows.size(); ++i, out += sizeof(MIB_IFROW)) {
    const MIB_IFROW& row = rows[i];
    // Both dumps walk the links in index order: row i usually has entry i.
    const LinkCounters* c = nullptr;
    if (i < counters.size() && counters[i].index == row.dwIndex) {
      c = &counters[i];
    } else {
      const auto it =
          std::lower_bound(counters.begin(), counters.end(), LinkCounters{row.dwIndex}, byIndex);
      if (it == counters.end() || it->index != row.dwIndex) return ERROR_INVALID_DATA;
      c = &*it;
    }
    const RowCounters joined = JoinedCounters(row, *c);
    if (plain) {
      WritePlainRow(out, row, joined);
      continue;
    }
    MIB_IFROW whole = row;
    whole.dwCounterFlags = joined.flags;
    whole.dwInOctets = joined.in;
    whole.dwOutOctets = joined.out;
    whole.dwInOctetsHigh = joined.inHigh;
    whole.dwOutOctetsHigh = joined.outHigh;
    std::memcpy(out, &whole, sizeof whole);
  }
  const auto entries = static_cast<uint32_t>(rows.size());
  std::memcpy(table, &entries, sizeof entries);
  return NO_ERROR;
}

}  // namespace vorn::rtnl
