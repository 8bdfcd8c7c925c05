// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The interface table read on a thread of its own, so that a read that
// waits (another process holding the kernel's rtnl lock) holds that thread
// and never the one that shows the figures. One reading at a time: the
// caller begins one, is told through a descriptor when it is done, and takes
// the rows, which stay valid until it begins the next. A steady reading
// allocates nothing: the thread, its buffer and the descriptor are made once.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <span>
#include <thread>

#include "interfaces/iphelper.h"
#include "monitor/accounting.h"

namespace vorn {

class TTableReadThread {
 public:
  TTableReadThread();
  // Waits for a reading under way to end.
  ~TTableReadThread();
  TTableReadThread(const TTableReadThread&) = delete;
  TTableReadThread& operator=(const TTableReadThread&) = delete;

  // Becomes readable (an eventfd) when a reading has ended.
  int ReadyFd() const { return readyFd_; }

  // Begins a reading; false while one is under way or not yet taken.
  bool Begin();

  // The rows of the reading that ended and when it was taken; false when
  // none has ended since Begin (or Settle dropped it). What the read threw is
  // thrown here, on the caller's thread.
  bool Take(std::span<const MIB_IFROW>* rows, TReadingTime* when);

  // Waits at most `limit` for the reading under way to end; true when one
  // has ended and is not yet taken.
  bool WaitEnded(std::chrono::milliseconds limit);

  // Waits until no reading is under way and drops one that ended untaken,
  // so that the caller's thread may read the tables itself until the next
  // Begin.
  void Settle();

 private:
  void Run();
  void DrainReady();

  std::mutex mutex_;
  std::condition_variable wake_;   // the thread: a reading asked for, or stop
  std::condition_variable ended_;  // Settle: the reading under way ended
  bool asked_ = false;
  bool reading_ = false;
  bool ended_reading_ = false;
  bool stop_ = false;
  TIfTableReader reader_;
  std::span<const MIB_IFROW> rows_;
  TReadingTime when_;
  std::exception_ptr failure_;
  int readyFd_ = -1;
  std::thread thread_;
};

}  // namespace vorn
