// SPDX-License-Identifier: GPL-3.0-or-later
#include "interfaces/linux/rtnl_socket.h"

#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

namespace vorn::rtnl {

namespace {
// A kernel that does not answer within this time is treated as a failed read
// rather than freezing the caller.
constexpr int kTimeoutSeconds = 2;
}  // namespace

// Allocated as 32-bit words so that the netlink headers at its start are aligned. No socket is
// opened yet; the first Dump does that.
RtnlSocket::RtnlSocket() : buffer_(new uint32_t[kReceiveBuffer / sizeof(uint32_t)]) {}

RtnlSocket::~RtnlSocket() {
  Close();
}

bool RtnlSocket::Open() {
  socket_ = mnl_socket_open(NETLINK_ROUTE);
  if (!socket_) return false;
  // Port 0 with AUTOPID lets the kernel choose the port id, so it can be read back only after the
  // bind.
  if (mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID) < 0) {
    Close();
    return false;
  }
  const int fd = mnl_socket_get_fd(socket_);
  timeval timeout{kTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  portid_ = mnl_socket_get_portid(socket_);
  return true;
}

void RtnlSocket::Close() {
  if (socket_) mnl_socket_close(socket_);
  // Clearing the pointer makes a second Close harmless and tells the next Dump to open a new
  // socket.
  socket_ = nullptr;
}

DumpResult RtnlSocket::Dump(uint16_t type, const void* header, std::size_t headerLen,
                            const Parser& parse, uint32_t extMask) {
  if (!socket_ && !Open()) return DumpResult::NoSocket;

  constexpr std::size_t kExtMaskLen = MNL_ATTR_HDRLEN + sizeof(uint32_t);
  alignas(nlmsghdr) char request[MNL_NLMSG_HDRLEN + 64 + kExtMaskLen];
  // Leaves 64 bytes for the header after alignment: 64 fits, while 65 rounds up to 68 and is
  // refused before anything is written.
  if (MNL_ALIGN(headerLen) > sizeof request - MNL_NLMSG_HDRLEN - kExtMaskLen)
    return DumpResult::Failed;
  nlmsghdr* nlh = mnl_nlmsg_put_header(request);
  nlh->nlmsg_type = type;
  nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  if (++seq_ == 0) ++seq_;  // 0 would match unsolicited messages
  nlh->nlmsg_seq = seq_;
  std::memcpy(mnl_nlmsg_put_extra_header(nlh, headerLen), header, headerLen);
  // Goes after the extra header, because attributes are appended at the message's current end.
  if (extMask != 0) mnl_attr_put_u32(nlh, IFLA_EXT_MASK, extMask);
  if (mnl_socket_sendto(socket_, nlh, nlh->nlmsg_len) < 0) {
    Close();
    return DumpResult::Failed;
  }

  const ReplyFilter from{seq_, portid_};
  const int fd = mnl_socket_get_fd(socket_);
  for (;;) {
    sockaddr_nl sender{};
    iovec iov{buffer_.get(), kReceiveBuffer};
    msghdr msg{};
    msg.msg_name = &sender;
    msg.msg_namelen = sizeof sender;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t n = recvmsg(fd, &msg, 0);
    if (n < 0 && errno == EINTR) continue;
    // A timeout also lands here, as recvmsg then returns -1. A datagram cut to the buffer has lost
    // rows, so the dump cannot be completed.
    if (n <= 0 || (msg.msg_flags & MSG_TRUNC) || msg.msg_namelen != sizeof sender) {
      Close();
      return DumpResult::Failed;
    }
    // Another process may send to our port; only the kernel (port 0) answers.
    if (sender.nl_pid != 0) continue;

    const DumpStep step = parse(buffer_.get(), static_cast<std::size_t>(n), from);
    if (step == DumpStep::More) continue;
    // The reply has been read to its end, so the socket stays open for the next Dump.
    if (step == DumpStep::Done) return DumpResult::Done;
    // The rest of the reply may still be queued: start over on a fresh socket.
    Close();
    if (step == DumpStep::Interrupted) return DumpResult::Interrupted;
    // Close leaves buffer_ alone, so the datagram that failed to parse can still be examined for a
    // refusal.
    return RequestRefused(buffer_.get(), static_cast<std::size_t>(n), from) ? DumpResult::Refused
                                                                            : DumpResult::Failed;
  }
}

}  // namespace vorn::rtnl
