// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a link is, beyond the table's row: its permanent hardware address,
// its rtnetlink kind, its hardware type, whether it is wireless and its
// speed. Asked once per link seen, not per reading, in the network
// namespace of the calling thread when the reader was made.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct mnl_socket;

namespace vorn {

struct LinkIdentity {
  bool known = false;                // the kernel answered for the index
  uint16_t type = 0;                 // ifi_type (ARPHRD_*)
  std::vector<uint8_t> permAddress;  // IFLA_PERM_ADDRESS, empty where none
  std::vector<uint8_t> address;      // IFLA_ADDRESS
  std::string infoKind;  // IFLA_INFO_KIND ("veth", "bridge", "tun", ...), "" for hardware
  bool wireless = false;
  uint64_t speedMbps = 0;  // 0: not known
};

class LinkIdentityReader {
 public:
  LinkIdentityReader();
  ~LinkIdentityReader();
  LinkIdentityReader(const LinkIdentityReader&) = delete;
  LinkIdentityReader& operator=(const LinkIdentityReader&) = delete;

  LinkIdentity Read(uint32_t index, std::string_view name);

 private:
  mnl_socket* socket_ = nullptr;
  int ioctlFd_ = -1;
  uint32_t seq_ = 0;
};

// "physical", "wireless", "loopback" or "virtual": a link with a kind of
// its own (veth, bridge, tun, ...) is virtual, whatever its hardware type.
std::string LinkKindText(const LinkIdentity& id);

}  // namespace vorn
