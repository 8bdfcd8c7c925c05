// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/iphelper.h"

#include <cstring>
#include <memory>
#include <new>

namespace vorn {

namespace {

// A table that grew between the size query and the fill is fetched again at
// once with the size the fill asked for; this many fills in all.
constexpr int kFillAttempts = 3;

// Size query, a buffer at least that large, then the fill. The buffer is the
// caller's and outlives the call: it is reused while it is large enough, so a
// table of steady size costs no allocation, and it is never cleared first
// since the fill writes every byte that is read.
template <typename Row, typename Call>
std::span<const Row> FetchInto(Call call, bool order, std::unique_ptr<std::byte[]>& buffer,
                               uint32_t& capacity) {
  uint32_t size = 0;
  if (call(nullptr, &size, order) != ERROR_INSUFFICIENT_BUFFER) return {};
  for (int attempt = 0; attempt < kFillAttempts; ++attempt) {
    if (size < kTableHeaderSize) return {};
    if (size > capacity) {
      buffer.reset();  // never two large buffers at once
      // An eighth to spare, so that links added one at a time do not
      // reallocate on every pass.
      const uint64_t room = uint64_t{size} + size / 8;
      const uint32_t wanted = room > UINT32_MAX ? size : static_cast<uint32_t>(room);
      buffer.reset(new std::byte[wanted]);
      capacity = wanted;
    }
    // The fill is given the size the query asked for, not the spare room, so
    // a table that grew in between answers as the protocol says.
    const uint32_t asked = size;
    const uint32_t status = call(buffer.get(), &size, order);
    // Only a larger size is worth another fill; anything else would answer the same.
    if (status == ERROR_INSUFFICIENT_BUFFER && size > asked) continue;
    if (status != NO_ERROR) return {};
    uint32_t entries = 0;
    std::memcpy(&entries, buffer.get(), sizeof entries);
    // Never trust the count beyond the buffer we handed out.
    const std::size_t fit = (asked - kTableHeaderSize) / sizeof(Row);
    if (entries == 0 || entries > fit) return {};
    // The rows are plain data written by the fill; the offset keeps their
    // 4-byte alignment.
    static_assert(alignof(Row) <= kTableHeaderSize);
    return {std::launder(reinterpret_cast<const Row*>(buffer.get() + kTableHeaderSize)), entries};
  }
  return {};
}

uint32_t InterfaceCall(void* t, uint32_t* s, bool o) {
  return GetIfTable(t, s, o);
}
uint32_t AddressCall(void* t, uint32_t* s, bool o) {
  return GetIpAddrTable(t, s, o);
}

}  // namespace

std::span<const MIB_IFROW> TIfTableReader::Fetch() {
  // The rows handed out are const, so the buffer still holds what the last
  // successful fill wrote: unless it has to grow, the next fill may write
  // only what changed. Growing always raises the capacity.
  const void* last = filled_ ? buffer_.get() : nullptr;
  const uint32_t lastCapacity = capacity_;
  filled_ = false;
  const auto fill = [&](void* table, uint32_t* size, bool order) {
    if (table != nullptr && table == last && capacity_ == lastCapacity)
      return RefreshIfTable(table, size);
    return GetIfTable(table, size, order);
  };
  const auto rows = FetchInto<MIB_IFROW>(fill, false, buffer_, capacity_);
  filled_ = !rows.empty();
  return rows;
}

TMIBIfArray FetchInterfaceTable() {
  std::unique_ptr<std::byte[]> buffer;
  uint32_t capacity = 0;
  const auto rows = FetchInto<MIB_IFROW>(InterfaceCall, false, buffer, capacity);
  return TMIBIfArray(rows.begin(), rows.end());
}

TMibIPAddrArray FetchAddressTable() {
  std::unique_ptr<std::byte[]> buffer;
  uint32_t capacity = 0;
  const auto rows = FetchInto<MIB_IPADDRROW>(AddressCall, true, buffer, capacity);
  return TMibIPAddrArray(rows.begin(), rows.end());
}

std::string FormatPhysAddress(const uint8_t (&addr)[MAXLEN_PHYSADDR], uint32_t count) {
  if (count == 0) return "00-00-00-00-00-00";
  if (count > MAXLEN_PHYSADDR) count = MAXLEN_PHYSADDR;
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 3);
  for (uint32_t i = 0; i < count; ++i) {
    text += kHex[addr[i] >> 4];
    text += kHex[addr[i] & 0x0F];
    text += '-';
  }
  text.pop_back();
  return text;
}

// "%3u.%3u.%3u.%3u" by hand: the start fills a grid row per interface, and
// snprintf costs far more than the text.
std::string FormatIPv4Address(uint32_t addr) {
  std::string text(15, ' ');
  for (int i = 0; i < 4; ++i) {
    unsigned octet = (addr >> (8 * i)) & 0xFF;
    char* const last = &text[4 * i + 2];
    last[0] = static_cast<char>('0' + octet % 10);
    if (octet >= 10) last[-1] = static_cast<char>('0' + octet / 10 % 10);
    if (octet >= 100) last[-2] = static_cast<char>('0' + octet / 100);
    if (i < 3) last[1] = '.';
  }
  return text;
}

}  // namespace vorn
