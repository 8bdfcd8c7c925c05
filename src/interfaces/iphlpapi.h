// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two table layouts the accounting reads, and the two table calls.
// Only the fields the program uses are named; the rest of each row is kept
// as reserved bytes so the rows keep their published sizes and offsets.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

inline constexpr uint32_t NO_ERROR = 0;
inline constexpr uint32_t ERROR_INVALID_DATA = 13;
inline constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;

inline constexpr uint32_t MAXLEN_PHYSADDR = 8;
inline constexpr uint32_t MAXLEN_IFDESCR = 256;

// dwCounterFlags: dwInOctetsHigh/dwOutOctetsHigh hold the upper halves of
// 64-bit counters (which never wrap), so a fall of the whole value is a
// counter that started again, not a wrap of the low 32 bits.
inline constexpr uint32_t kCounters64 = 1;

struct MIB_IFROW {
  uint8_t Reserved0[496];
  // Not part of the published layout (these bytes belong to its wide name,
  // which nothing here reads): what the reader knows beyond the 32-bit
  // counters, so the accounting can tell a restarted counter from a wrap.
  // All 0 from a source that knows nothing more.
  uint32_t dwCounterFlags;
  uint32_t dwLinkGeneration;  // another value: the link behind dwIndex may be a new one
  uint32_t dwInOctetsHigh;
  uint32_t dwOutOctetsHigh;
  uint32_t dwIndex;
  uint8_t Reserved1[12];
  uint32_t dwPhysAddrLen;
  uint8_t bPhysAddr[MAXLEN_PHYSADDR];
  uint8_t Reserved2[12];
  uint32_t dwInOctets;
  uint8_t Reserved3[20];
  uint32_t dwOutOctets;
  uint8_t Reserved4[20];
  uint32_t dwDescrLen;
  uint8_t bDescr[MAXLEN_IFDESCR];
};

static_assert(sizeof(MIB_IFROW) == 860);
static_assert(offsetof(MIB_IFROW, dwCounterFlags) == 496);
static_assert(offsetof(MIB_IFROW, dwOutOctetsHigh) == 508);
static_assert(offsetof(MIB_IFROW, dwIndex) == 512);
static_assert(offsetof(MIB_IFROW, dwPhysAddrLen) == 528);
static_assert(offsetof(MIB_IFROW, bPhysAddr) == 532);
static_assert(offsetof(MIB_IFROW, dwInOctets) == 552);
static_assert(offsetof(MIB_IFROW, dwOutOctets) == 576);
static_assert(offsetof(MIB_IFROW, dwDescrLen) == 600);
static_assert(offsetof(MIB_IFROW, bDescr) == 604);

struct MIB_IPADDRROW {
  uint32_t dwAddr;  // network byte order: first octet in the lowest byte
  uint32_t dwIndex;
  uint8_t Reserved[16];
};

static_assert(sizeof(MIB_IPADDRROW) == 24);
static_assert(offsetof(MIB_IPADDRROW, dwAddr) == 0);
static_assert(offsetof(MIB_IPADDRROW, dwIndex) == 4);

// A table buffer: dwNumEntries at byte 0, the rows from byte 4, back to back.
inline constexpr std::size_t kTableHeaderSize = 4;

using TMIBIfArray = std::vector<MIB_IFROW>;
using TMibIPAddrArray = std::vector<MIB_IPADDRROW>;

// Size protocol: *pdwSize == 0 (or too small) answers ERROR_INSUFFICIENT_BUFFER
// and stores the bytes needed; a buffer that large answers NO_ERROR and holds
// dwNumEntries and the rows. bOrder sorts (address table: ascending address).
// Both go to the current table source (table_source.h).
uint32_t GetIfTable(void* pIfTable, uint32_t* pdwSize, bool bOrder);
uint32_t GetIpAddrTable(void* pIpAddrTable, uint32_t* pdwSize, bool bOrder);
// GetIfTable(pIfTable, pdwSize, false) into a table the last GetIfTable or
// RefreshIfTable call filled and nobody has written to since: the source may
// write only the counters.
uint32_t RefreshIfTable(void* pIfTable, uint32_t* pdwSize);

}  // namespace vorn
