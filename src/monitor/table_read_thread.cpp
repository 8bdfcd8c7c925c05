// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/table_read_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace vorn {

TTableReadThread::TTableReadThread()
    : readyFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), thread_([this] { Run(); }) {}

TTableReadThread::~TTableReadThread() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (readyFd_ >= 0) close(readyFd_);
}

void TTableReadThread::Ask(bool addresses) {
  bool begun = false;
  {
    const std::lock_guard lock(mutex_);
    if (asked_ || reading_) {
      // Read after this call: it serves. The thread looks at the flag
      // under the lock once the rows are in, so it is not missed.
      addressesAsked_ = addressesAsked_ || addresses;
    } else {
      ended_reading_ = false;
      failure_ = nullptr;
      asked_ = begun = true;
      addressesAsked_ = addresses;
    }
  }
  if (begun) {
    DrainReady();  // the dropped reading's notice
    wake_.notify_one();
  }
}

bool TTableReadThread::Take(std::span<const MIB_IFROW>* rows, TReadingTime* when,
                            const TMibIPAddrArray** addresses) {
  DrainReady();
  std::exception_ptr failure;
  {
    const std::lock_guard lock(mutex_);
    if (!ended_reading_) return false;
    ended_reading_ = false;
    *rows = rows_;
    *when = when_;
    if (addresses) *addresses = hasAddresses_ ? &addresses_ : nullptr;
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

bool TTableReadThread::WaitEnded() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return !asked_ && !reading_; });
  return ended_reading_;
}

void TTableReadThread::Drop() {
  {
    const std::lock_guard lock(mutex_);
    if (!ended_reading_) return;
    ended_reading_ = false;
    failure_ = nullptr;
  }
  DrainReady();
}

void TTableReadThread::DrainReady() {
  uint64_t count;
  if (readyFd_ >= 0) (void)!read(readyFd_, &count, sizeof count);
}

void TTableReadThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return asked_ || stop_; });
    if (stop_) return;
    asked_ = false;
    reading_ = true;
    lock.unlock();
    std::span<const MIB_IFROW> rows;
    std::exception_ptr failure;
    try {
      rows = reader_.Fetch();
    } catch (...) {
      failure = std::current_exception();
    }
    const TReadingTime when = ReadingTimeNow();
    lock.lock();
    // Asked for before now or while the rows were read: the addresses
    // follow them in the same reading.
    hasAddresses_ = false;
    if (addressesAsked_ && !failure) {
      addressesAsked_ = false;
      // An empty table initialises nothing: no addresses are read for it.
      if (rows.empty()) {
        addresses_.clear();
      } else {
        lock.unlock();
        try {
          addresses_ = FetchAddressTable();
        } catch (...) {
          failure = std::current_exception();
        }
        lock.lock();
      }
      hasAddresses_ = true;
    }
    addressesAsked_ = false;
    rows_ = rows;
    when_ = when;
    failure_ = failure;
    reading_ = false;
    ended_reading_ = true;
    ended_.notify_all();
    const uint64_t one = 1;
    if (readyFd_ >= 0) (void)!write(readyFd_, &one, sizeof one);
  }
}

}  // namespace vorn
