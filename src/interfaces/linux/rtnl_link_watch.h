// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A second rtnetlink socket that only listens: subscribed to the link group,
// it collects the kernel's RTM_NEWLINK/RTM_DELLINK notices between reads.
// Non-blocking; read only when the table is read, in the same thread.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

struct mnl_socket;

namespace vorn::rtnl {

// What reading the queued link notifications found.
enum class LinkNews {
  None,     // nothing queued: no link changed since the last drain
  Changed,  // at least one RTM_NEWLINK/RTM_DELLINK (or anything else) arrived
  Lost,     // the queue overflowed (ENOBUFS): changes went unannounced
  Broken,   // the socket failed; it has to be opened anew
};

// One receive from the notification socket: bytes > 0 a datagram, 0 or less
// with error set (EAGAIN when the queue is empty).
struct NoticeRead {
  ssize_t bytes = 0;
  int error = 0;
  bool fromKernel = true;      // sender's port id 0
  const void* data = nullptr;  // the datagram's bytes, when they are to be read
  bool truncated = false;      // the datagram was longer than the bytes read
};

// Which links a drain found gone, so that a link at that index later is
// another one: the indices the kernel's RTM_DELLINK notices named, or
// `unknown` when that cannot be told (notices lost, left unread or
// unreadable): then any link may be another one.
struct LinkRemovals {
  std::vector<uint32_t> indices;
  bool unknown = false;
};

// Reads until the queue is empty, at most maxReads times (a link storm must
// not hold the caller); what was found weighs Broken over Lost over Changed.
// Stopping at the limit with notices still queued answers Changed: the rest
// is read next time. With removals, the kernel's datagrams are read for
// RTM_DELLINK (their data must be given).
LinkNews DrainNotices(const std::function<NoticeRead()>& read, int maxReads = 256,
                      LinkRemovals* removals = nullptr);

class LinkWatch {
 public:
  LinkWatch() = default;
  ~LinkWatch();
  LinkWatch(const LinkWatch&) = delete;
  LinkWatch& operator=(const LinkWatch&) = delete;

  // Opens and subscribes in the calling thread's network namespace; false
  // when that is not possible (the reader then dumps the links every time).
  bool Open();
  void Close();
  bool IsOpen() const { return socket_ != nullptr; }

  // Reads every queued notice (DrainNotices); with removals, also which
  // links are gone. Broken closes the socket.
  LinkNews Drain(LinkRemovals* removals = nullptr);

 private:
  mnl_socket* socket_ = nullptr;
};

}  // namespace vorn::rtnl
