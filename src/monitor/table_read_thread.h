// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The interface table read on a thread of its own, so that a read that
// waits (another process holding the kernel's rtnl lock) holds that thread
// and never the one that shows the figures. One reading at a time: the
// caller asks for one, is told through a descriptor when it is done, and
// takes the rows, which stay valid until it asks for the next. A reading may
// take the address table too, right after the rows (what an initialisation
// needs). A steady reading allocates nothing: the thread, its buffer and the
// descriptor are made once.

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

  // Asks for a reading and never waits: one that ended untaken is dropped
  // and a new one begins; one asked for or under way serves (it ends after
  // this call), and takes the address table too when `addresses` is set.
  void Ask(bool addresses = false);

  // The rows of the reading that ended and when it was taken; false when
  // none has ended since Ask (or Drop dropped it). `addresses`, when given,
  // points at the address table taken with the rows, or is null when the
  // reading took none; it stays valid as the rows do. What the read threw is
  // thrown here, on the caller's thread.
  bool Take(std::span<const MIB_IFROW>* rows, TReadingTime* when,
            const TMibIPAddrArray** addresses = nullptr);

  // Waits for the reading asked for or under way to end; true when one has
  // ended and is not yet taken. Only for a caller that shows nothing yet.
  bool WaitEnded();

  // Drops a reading that ended untaken; one under way goes on.
  void Drop();

 private:
  void Run();
  void DrainReady();

  std::mutex mutex_;
  std::condition_variable wake_;   // the thread: a reading asked for, or stop
  std::condition_variable ended_;  // WaitEnded: the reading under way ended
  bool asked_ = false;
  bool reading_ = false;
  bool addressesAsked_ = false;  // the reading asked for or under way takes them
  bool hasAddresses_ = false;    // the ended reading took them
  bool ended_reading_ = false;
  bool stop_ = false;
  TIfTableReader reader_;
  std::span<const MIB_IFROW> rows_;
  TMibIPAddrArray addresses_;
  TReadingTime when_;
  std::exception_ptr failure_;
  int readyFd_ = -1;
  std::thread thread_;
};

}  // namespace vorn
