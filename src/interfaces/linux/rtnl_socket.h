// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One rtnetlink socket, kept open between dumps and reopened after any
// failure, so a dump never reads what an earlier, abandoned one left behind.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "interfaces/linux/rtnl_reply.h"

struct mnl_socket;

namespace vorn::rtnl {

// How a dump ended; the table calls turn it into their status codes.
enum class DumpResult {
  Done,         // the whole reply was read
  NoSocket,     // no rtnetlink socket could be opened
  Failed,       // not sent, not received, malformed or not ours
  Interrupted,  // the kernel flagged it inconsistent: worth taking again
  Refused,      // the kernel turned the request itself down (RequestRefused)
};

class RtnlSocket {
 public:
  // Large enough that the kernel packs a dump into 32 KiB datagrams, which
  // costs far fewer system calls than the 4 KiB default.
  static constexpr std::size_t kReceiveBuffer = 32 * 1024;

  using Parser = std::function<DumpStep(const void* data, std::size_t len, ReplyFilter from)>;

  RtnlSocket();
  ~RtnlSocket();
  RtnlSocket(const RtnlSocket&) = delete;
  RtnlSocket& operator=(const RtnlSocket&) = delete;

  // Sends a dump request of the given type with its fixed header and hands
  // every datagram of the reply to parse until it stops answering More.
  // A datagram parse fails on is checked for the kernel's refusal. A
  // non-zero extMask is sent after the header as IFLA_EXT_MASK
  // (RTEXT_FILTER_* bits of a link dump).
  DumpResult Dump(uint16_t type, const void* header, std::size_t headerLen, const Parser& parse,
                  uint32_t extMask = 0);

 private:
  bool Open();
  void Close();

  mnl_socket* socket_ = nullptr;
  uint32_t portid_ = 0;
  uint32_t seq_ = 0;
  std::unique_ptr<uint32_t[]> buffer_;  // uint32_t: netlink headers need 4-byte alignment
};

}  // namespace vorn::rtnl
