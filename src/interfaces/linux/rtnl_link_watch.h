// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A second rtnetlink socket that only listens: subscribed to the link group,
// it collects the kernel's RTM_NEWLINK/RTM_DELLINK notices between reads.
// Non-blocking; read only when the table is read, in the same thread.

#include "interfaces/linux/rtnl_link_cache.h"

namespace vorn::rtnl {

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
  bool IsOpen() const { return fd_ >= 0; }

  // Reads every queued notice; with removals, also which links are gone.
  // Broken closes the socket.
  LinkNews Drain(LinkRemovals* removals = nullptr);

 private:
  int fd_ = -1;
};

}  // namespace vorn::rtnl
