// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/rtnl_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "interfaces/table_buffer.h"

namespace vorn::rtnl {

namespace {
// Only the index is compared, so two entries for one link count as equal whatever their counters
// say. The binary searches below must use this same order, or they would miss entries in a list
// SortCounters has sorted.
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
  // Only neighbours are compared, which finds a repeated index because counters are ascending.
  // This runs before any row is changed, so a false answer leaves rows as they were.
  if (std::adjacent_find(counters.begin(), counters.end(),
                         [](const LinkCounters& a, const LinkCounters& b) {
                           return a.index == b.index;
                         }) != counters.end())
    return false;

  // Compacts in place: row reads ahead while kept marks where the next surviving row goes. With
  // rows 1, 2, 3 and counters for 1 and 3, row 2 is skipped, row 3 is copied into the second slot,
  // and the erase cuts the third.
  auto kept = rows.begin();
  for (auto row = rows.begin(); row != rows.end(); ++row) {
    const auto it = std::lower_bound(counters.begin(), counters.end(),
                                     LinkCounters{row->dwIndex, 0, 0}, byIndex);
    // lower_bound stops at the first entry not below the index, which may belong to a higher link,
    // so a match still has to be checked.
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

// The length counts one byte past the name: 5 gives 4 bytes, 257 gives 256, and anything larger is
// cut to the field. 0 is handled apart because 0 - 1 would wrap around and come out as the whole
// field.
std::size_t NameBytes(uint32_t descrLen) {
  return descrLen == 0 ? 0 : std::min<std::size_t>(descrLen - 1, MAXLEN_IFDESCR);
}

// The counter fields of one row: the row's own, or those of a join.
struct RowCounters {
  uint32_t flags, in, out, inHigh, outHigh;
};

// What a plain row is written from besides its counters.
struct PlainFields {
  // physAddr and name point into the row or link the fields were taken from, so a PlainFields must
  // not outlive it.
  uint32_t index, generation, physAddrLen;
  const uint8_t* physAddr;
  uint32_t descrLen;
  const uint8_t* name;
};

PlainFields FieldsOf(const MIB_IFROW& row) {
  return {row.dwIndex,   row.dwLinkGeneration, row.dwPhysAddrLen,
          row.bPhysAddr, row.dwDescrLen,       row.bDescr};
}
PlainFields FieldsOf(const KeptLink& link) {
  return {link.index, link.generation, link.physAddrLen, link.physAddr, link.descrLen, link.name};
}

RowCounters OwnCounters(const MIB_IFROW& row) {
  return {row.dwCounterFlags, row.dwInOctets, row.dwOutOctets, row.dwInOctetsHigh,
          row.dwOutOctetsHigh};
}
RowCounters OwnCounters(const KeptLink& link) {
  return {link.counterFlags, link.inOctets, link.outOctets, link.inHigh, link.outHigh};
}

// The overloads on MIB_IFROW and KeptLink let JoinInto and RefreshInto be written once for both
// forms.
uint32_t IndexOf(const MIB_IFROW& row) {
  return row.dwIndex;
}
uint32_t IndexOf(const KeptLink& link) {
  return link.index;
}

// What MergeCounters puts into a row.
RowCounters JoinedCounters(uint32_t flags, const LinkCounters& c) {
  // The flag is added to those the row already has, so its other flags survive the join.
  return {flags | kCounters64, c.inOctets, c.outOctets, c.inHigh, c.outHigh};
}

// Zeros, then the fields a plain row carries.
void WritePlainRow(uint8_t* out, const PlainFields& f, const RowCounters& c) {
  // Clearing first makes every byte not written below zero, including those after the name.
  // PlainRow's comparison depends on it.
  std::memset(out, 0, sizeof(MIB_IFROW));
  // Fields are copied as bytes at their offsets, so out needs no particular alignment.
  const auto put = [&](std::size_t offset, const void* from, std::size_t n) {
    std::memcpy(out + offset, from, n);
  };
  put(offsetof(MIB_IFROW, dwCounterFlags), &c.flags, sizeof c.flags);
  put(offsetof(MIB_IFROW, dwLinkGeneration), &f.generation, sizeof f.generation);
  put(offsetof(MIB_IFROW, dwInOctetsHigh), &c.inHigh, sizeof c.inHigh);
  put(offsetof(MIB_IFROW, dwOutOctetsHigh), &c.outHigh, sizeof c.outHigh);
  put(offsetof(MIB_IFROW, dwIndex), &f.index, sizeof f.index);
  put(offsetof(MIB_IFROW, dwPhysAddrLen), &f.physAddrLen, sizeof f.physAddrLen);
  // The whole address field is copied whatever physAddrLen says, so bytes past that length are
  // carried over as well.
  put(offsetof(MIB_IFROW, bPhysAddr), f.physAddr, MAXLEN_PHYSADDR);
  put(offsetof(MIB_IFROW, dwInOctets), &c.in, sizeof c.in);
  put(offsetof(MIB_IFROW, dwOutOctets), &c.out, sizeof c.out);
  put(offsetof(MIB_IFROW, dwDescrLen), &f.descrLen, sizeof f.descrLen);
  // A KeptLink holds only kKeptNameBytes of name, so a longer descrLen would read past its end.
  // KeepsAsLink is what rules that out.
  put(offsetof(MIB_IFROW, bDescr), f.name, NameBytes(f.descrLen));
}

// The size protocol, then each row written by write(out, row, counters).
template <typename Link, typename Write>
uint32_t JoinInto(const std::vector<Link>& rows, const TLinkCounters& counters, void* table,
                  uint32_t* size, Write write) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  const uint32_t needed = TableBytes(rows.size(), sizeof(MIB_IFROW));
  // With 0 as the needed size, the check below would accept a buffer of any length.
  if (needed == 0) return ERROR_INVALID_DATA;
  if (table == nullptr || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // Checked after the size, so a caller asking for the size gets it even when the counters do not
  // fit the rows. Given distinct row indexes, equal counts and a match for every row mean no entry
  // is left over.
  if (counters.size() != rows.size()) return ERROR_INVALID_DATA;
  const auto byIndex = ByIndex;
  auto* out = static_cast<uint8_t*>(table) + kTableHeaderSize;
  for (std::size_t i = 0; i < rows.size(); ++i, out += sizeof(MIB_IFROW)) {
    const Link& row = rows[i];
    const uint32_t index = IndexOf(row);
    // Both dumps walk the links in index order: row i usually has entry i.
    const LinkCounters* c = nullptr;
    if (i < counters.size() && counters[i].index == index) {
      c = &counters[i];
    } else {
      // Covers rows in another order than the counters: with rows 3, 1 and entries 1, 3, row 0
      // does not match entry 0 and the search finds entry 1.
      const auto it =
          std::lower_bound(counters.begin(), counters.end(), LinkCounters{index}, byIndex);
      if (it == counters.end() || it->index != index) return ERROR_INVALID_DATA;
      c = &*it;
    }
    write(out, row, *c);
  }
  const auto entries = static_cast<uint32_t>(rows.size());
  // The count goes in last, so a join that stops at an unmatched row leaves the old count in front
  // of rows already partly overwritten.
  std::memcpy(table, &entries, sizeof entries);
  return NO_ERROR;
}

uint32_t GenerationOf(const MIB_IFROW& row) {
  return row.dwLinkGeneration;
}
uint32_t GenerationOf(const KeptLink& link) {
  return link.generation;
}
uint32_t FlagsOf(const MIB_IFROW& row) {
  return row.dwCounterFlags;
}
uint32_t FlagsOf(const KeptLink& link) {
  return link.counterFlags;
}

// Checks the buffer's size and row count first, then walks the rows, checking each one's index
// just before patching it. A mismatch at row 2 therefore leaves rows 0 and 1 with new counters.
template <typename Link>
bool RefreshInto(const std::vector<Link>& rows, const TLinkCounters& counters, void* table,
                 uint32_t size) {
  if (table == nullptr || counters.size() != rows.size()) return false;
  const uint32_t needed = TableBytes(rows.size(), sizeof(MIB_IFROW));
  if (needed == 0 || size < needed) return false;
  uint32_t entries = 0;
  std::memcpy(&entries, table, sizeof entries);
  if (entries != rows.size()) return false;
  auto* out = static_cast<uint8_t*>(table) + kTableHeaderSize;
  const auto put = [](uint8_t* row, std::size_t offset, uint32_t value) {
    std::memcpy(row + offset, &value, sizeof value);
  };
  for (std::size_t i = 0; i < rows.size(); ++i, out += sizeof(MIB_IFROW)) {
    const Link& row = rows[i];
    const uint32_t index = IndexOf(row);
    uint32_t written = 0;
    std::memcpy(&written, out + offsetof(MIB_IFROW, dwIndex), sizeof written);
    // Only the index is compared. A changed name or address would go unnoticed and stay stale in
    // the table, so the caller must know that these rows are the ones it was written from.
    if (written != index) return false;
    const LinkCounters* c = nullptr;
    if (counters[i].index == index) {
      c = &counters[i];
    } else {
      const auto it = std::lower_bound(counters.begin(), counters.end(), LinkCounters{index}, ByIndex);
      if (it == counters.end() || it->index != index) return false;
      c = &*it;
    }
    // The flags start from the row, not from what the table holds, so the result equals that of a
    // whole write.
    const RowCounters joined = JoinedCounters(FlagsOf(row), *c);
    put(out, offsetof(MIB_IFROW, dwCounterFlags), joined.flags);
    put(out, offsetof(MIB_IFROW, dwLinkGeneration), GenerationOf(row));
    put(out, offsetof(MIB_IFROW, dwInOctetsHigh), joined.inHigh);
    put(out, offsetof(MIB_IFROW, dwOutOctetsHigh), joined.outHigh);
    put(out, offsetof(MIB_IFROW, dwInOctets), joined.in);
    put(out, offsetof(MIB_IFROW, dwOutOctets), joined.out);
  }
  return true;
}

}  // namespace

bool RefreshJoinedTable(const TMIBIfArray& rows, const TLinkCounters& counters, void* table,
                        uint32_t size) {
  return RefreshInto(rows, counters, table, size);
}

bool RefreshJoinedTable(const std::vector<KeptLink>& links, const TLinkCounters& counters,
                        void* table, uint32_t size) {
  return RefreshInto(links, counters, table, size);
}

// Rebuilds the row from its own fields and counters and compares all bytes, so a nonzero byte
// anywhere the rebuild leaves zero makes the answer false.
bool PlainRow(const MIB_IFROW& row) {
  alignas(MIB_IFROW) uint8_t rebuilt[sizeof(MIB_IFROW)];
  WritePlainRow(rebuilt, FieldsOf(row), OwnCounters(row));
  return std::memcmp(rebuilt, &row, sizeof row) == 0;
}

bool KeepsAsLink(const MIB_IFROW& row) {
  // A dwDescrLen of 17 means 16 name bytes and still fits; 18 does not. The cheap length test
  // spares long names the rebuild.
  return NameBytes(row.dwDescrLen) <= kKeptNameBytes && PlainRow(row);
}

KeptLink ToKeptLink(const MIB_IFROW& row) {
  KeptLink link;
  link.index = row.dwIndex;
  link.generation = row.dwLinkGeneration;
  const RowCounters c = OwnCounters(row);
  link.counterFlags = c.flags;
  link.inOctets = c.in;
  link.outOctets = c.out;
  link.inHigh = c.inHigh;
  link.outHigh = c.outHigh;
  link.physAddrLen = row.dwPhysAddrLen;
  std::memcpy(link.physAddr, row.bPhysAddr, MAXLEN_PHYSADDR);
  link.descrLen = row.dwDescrLen;
  // For a row that KeepsAsLink the minimum cuts nothing. A shorter name leaves the rest of
  // link.name at its initial zeros.
  std::memcpy(link.name, row.bDescr, std::min(NameBytes(row.dwDescrLen), kKeptNameBytes));
  return link;
}

MIB_IFROW FromKeptLink(const KeptLink& link) {
  MIB_IFROW row;
  // Every byte of row is set here, since WritePlainRow clears it before filling in the fields.
  WritePlainRow(reinterpret_cast<uint8_t*>(&row), FieldsOf(link), OwnCounters(link));
  return row;
}

uint32_t WriteJoinedTable(const TMIBIfArray& rows, const TLinkCounters& counters, void* table,
                          uint32_t* size, bool plain) {
  return JoinInto(rows, counters, table, size,
                  [plain](uint8_t* out, const MIB_IFROW& row, const LinkCounters& c) {
                    const RowCounters joined = JoinedCounters(row.dwCounterFlags, c);
                    if (plain) {
                      WritePlainRow(out, FieldsOf(row), joined);
                      return;
                    }
                    // A row that is not plain may hold data outside the named fields, so it is
                    // copied whole and only the counters are replaced. The copy leaves the
                    // caller's row unchanged.
                    MIB_IFROW whole = row;
                    whole.dwCounterFlags = joined.flags;
                    whole.dwInOctets = joined.in;
                    whole.dwOutOctets = joined.out;
                    whole.dwInOctetsHigh = joined.inHigh;
                    whole.dwOutOctetsHigh = joined.outHigh;
                    std::memcpy(out, &whole, sizeof whole);
                  });
}

uint32_t WriteJoinedTable(const std::vector<KeptLink>& links, const TLinkCounters& counters,
                          void* table, uint32_t* size) {
  return JoinInto(links, counters, table, size,
                  [](uint8_t* out, const KeptLink& link, const LinkCounters& c) {
                    // No plain switch is needed here, as a KeptLink has nothing but the plain
                    // fields.
                    WritePlainRow(out, FieldsOf(link), JoinedCounters(link.counterFlags, c));
                  });
}

}  // namespace vorn::rtnl
