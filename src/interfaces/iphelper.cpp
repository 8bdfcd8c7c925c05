#include "interfaces/iphelper.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace vorn {

namespace {

// A table that grew between the size query and the fill is fetched again at
// once with the size the fill asked for; this many fills in all.
constexpr int kFillAttempts = 3;

// Size query, one buffer of the size asked for, then the rows copied out.
template <typename Row, typename Call>
std::vector<Row> FetchTable(Call call, bool order) {
  uint32_t size = 0;
  if (call(nullptr, &size, order) != ERROR_INSUFFICIENT_BUFFER) return {};
  std::vector<Row> rows;
  for (int attempt = 0; attempt < kFillAttempts; ++attempt) {
    if (size < kTableHeaderSize) return {};
    const uint32_t allocated = size;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[allocated]);
    const uint32_t status = call(buffer.get(), &size, order);
    // Only a larger size is worth another fill; anything else would answer the same.
    if (status == ERROR_INSUFFICIENT_BUFFER && size > allocated) continue;
    if (status == NO_ERROR) {
      uint32_t entries = 0;
      std::memcpy(&entries, buffer.get(), sizeof entries);
      // Never trust the count beyond the buffer we handed out.
      const std::size_t fit = (allocated - kTableHeaderSize) / sizeof(Row);
      if (entries > 0 && entries <= fit) {
        rows.resize(entries);
        std::memcpy(rows.data(), buffer.get() + kTableHeaderSize, entries * sizeof(Row));
      }
    }
    break;
  }
  return rows;
}

}  // namespace

TMIBIfArray FetchInterfaceTable() {
  return FetchTable<MIB_IFROW>(
      [](void* t, uint32_t* s, bool o) { return GetIfTable(t, s, o); }, false);
}

TMibIPAddrArray FetchAddressTable() {
  return FetchTable<MIB_IPADDRROW>(
      [](void* t, uint32_t* s, bool o) { return GetIpAddrTable(t, s, o); }, true);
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

std::string FormatIPv4Address(uint32_t addr) {
  char text[17];
  std::snprintf(text, sizeof text, "%3u.%3u.%3u.%3u", addr & 0xFF, (addr >> 8) & 0xFF,
                (addr >> 16) & 0xFF, (addr >> 24) & 0xFF);
  return text;
}

}  // namespace vorn
